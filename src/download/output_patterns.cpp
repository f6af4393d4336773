#define PCRE2_CODE_UNIT_WIDTH 8
#include "download/output_patterns.hpp"

#include <fmt/format.h>
#include <pcre2.h>

#include "download/output_text.hpp"

namespace tovira {
namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

struct Pattern {
  Code code;
  bool jit = false;
};

std::expected<Pattern, std::string> compile_pattern(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP, &error,
                          &offset, nullptr));
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    return std::unexpected(fmt::format("{} at offset {}", reinterpret_cast<const char*>(message), offset));
  }
  // Without JIT the interpreter gives the same results, only slower.
  bool jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
  return Pattern{std::move(code), jit};
}

}  // namespace

struct OutputPatterns::Compiled {
  Pattern progress;
  Pattern destination;
  MatchData match;  // shared by both patterns; large enough for either

  // Group `n` of the last successful match; empty when it did not take part.
  std::string_view group(std::string_view line, int n) const {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    PCRE2_SIZE start = ovector[2 * n];
    PCRE2_SIZE end = ovector[2 * n + 1];
    if (start == PCRE2_UNSET) return {};
    return line.substr(start, end - start);
  }
  bool took_part(int n) const { return pcre2_get_ovector_pointer(match.get())[2 * n] != PCRE2_UNSET; }

  bool search(const Pattern& pattern, std::string_view line) {
    // Lines are checked as UTF-8 when read, so PCRE2 need not check them
    // again; the JIT entry point skips that check and the others by itself.
    auto subject = reinterpret_cast<PCRE2_SPTR>(line.data());
    int rc = pattern.jit
                 ? pcre2_jit_match(pattern.code.get(), subject, line.size(), 0, 0, match.get(), nullptr)
                 : pcre2_match(pattern.code.get(), subject, line.size(), 0, PCRE2_NO_UTF_CHECK, match.get(), nullptr);
    return rc > 0;
  }
};

OutputPatterns::OutputPatterns(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
OutputPatterns::OutputPatterns(OutputPatterns&&) noexcept = default;
OutputPatterns& OutputPatterns::operator=(OutputPatterns&&) noexcept = default;
OutputPatterns::~OutputPatterns() = default;

std::expected<OutputPatterns, std::string> OutputPatterns::compile() {
  auto compiled = std::make_unique<Compiled>();
  auto progress = compile_pattern(kProgressPattern);
  if (!progress) return std::unexpected(progress.error());
  auto destination = compile_pattern(kDestinationPattern);
  if (!destination) return std::unexpected(destination.error());
  compiled->progress = std::move(*progress);
  compiled->destination = std::move(*destination);
  compiled->match.reset(pcre2_match_data_create(5, nullptr));
  if (!compiled->match) return std::unexpected(std::string("out of memory"));
  return OutputPatterns(std::move(compiled));
}

std::optional<ProgressFields> OutputPatterns::match_progress(std::string_view line) {
  if (!compiled_->search(compiled_->progress, line)) return std::nullopt;
  return ProgressFields{compiled_->group(line, 1), compiled_->group(line, 2), compiled_->group(line, 3),
                        compiled_->group(line, 4)};
}

std::optional<std::string_view> OutputPatterns::match_destination(std::string_view line) {
  if (!compiled_->search(compiled_->destination, line)) return std::nullopt;
  if (compiled_->took_part(1)) return trim_unicode_space(compiled_->group(line, 1));
  return compiled_->group(line, 2);
}

}  // namespace tovira
