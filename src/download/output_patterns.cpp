#define PCRE2_CODE_UNIT_WIDTH 8
#include "download/output_patterns.hpp"

#include <fmt/format.h>
#include <pcre2.h>

#include <tuple>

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

std::expected<Pattern, std::string> compile_pattern(std::string_view pattern, uint32_t options) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset,
                          nullptr));
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    return std::unexpected(fmt::format("{} at offset {}", reinterpret_cast<const char*>(message), offset));
  }
  // Without JIT the interpreter gives the same results, only slower.
  bool jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
  return Pattern{std::move(code), jit};
}

bool is_ascii(std::string_view line) {
  unsigned char any = 0;
  for (char c : line) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

}  // namespace

// Each pattern is compiled twice: in UTF mode with Unicode properties, and
// in plain byte mode. On a line of ASCII only the two agree exactly (\s, \S
// and . mean the same there), and the byte mode runs about twice as fast;
// nearly every line yt-dlp prints is ASCII.
struct OutputPatterns::Compiled {
  Pattern progress;
  Pattern destination;
  Pattern progress_ascii;
  Pattern destination_ascii;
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
    // (The byte-mode patterns have no UTF check to skip.)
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
  constexpr uint32_t kUnicode = PCRE2_UTF | PCRE2_UCP;
  for (auto [pattern, text, options] : {std::tuple{&compiled->progress, kProgressPattern, kUnicode},
                                        std::tuple{&compiled->destination, kDestinationPattern, kUnicode},
                                        std::tuple{&compiled->progress_ascii, kProgressPattern, 0u},
                                        std::tuple{&compiled->destination_ascii, kDestinationPattern, 0u}}) {
    auto done = compile_pattern(text, options);
    if (!done) return std::unexpected(done.error());
    *pattern = std::move(*done);
  }
  compiled->match.reset(pcre2_match_data_create(5, nullptr));
  if (!compiled->match) return std::unexpected(std::string("out of memory"));
  return OutputPatterns(std::move(compiled));
}

std::optional<ProgressFields> OutputPatterns::match_progress(std::string_view line) {
  const Pattern& pattern = is_ascii(line) ? compiled_->progress_ascii : compiled_->progress;
  if (!compiled_->search(pattern, line)) return std::nullopt;
  return ProgressFields{compiled_->group(line, 1), compiled_->group(line, 2), compiled_->group(line, 3),
                        compiled_->group(line, 4)};
}

std::optional<std::string_view> OutputPatterns::match_destination(std::string_view line) {
  // Every destination line holds one of these; most lines are progress lines
  // and hold neither, which a plain substring search tells much faster.
  if (line.find("] Destination:") == std::string_view::npos &&
      line.find("[Merger] Merging formats into \"") == std::string_view::npos &&
      line.find("has already been downloaded") == std::string_view::npos) {
    return std::nullopt;
  }
  const Pattern& pattern = is_ascii(line) ? compiled_->destination_ascii : compiled_->destination;
  if (!compiled_->search(pattern, line)) return std::nullopt;
  if (compiled_->took_part(1)) return trim_unicode_space(compiled_->group(line, 1));
  if (compiled_->took_part(2)) return compiled_->group(line, 2);
  return compiled_->group(line, 3);
}

}  // namespace tovira
