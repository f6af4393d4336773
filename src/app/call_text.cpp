#include "app/call_text.hpp"

#include <fmt/format.h>

namespace tovira {
namespace {

// Counts brackets outside strings. Parsing stops at the first error, so
// within the part that gets parsed this count is the true nesting depth.
bool too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxCallDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

bool json_nested_too_deep(std::string_view text) { return too_deep(text); }

std::expected<Json, std::string> parse_call_json(std::string_view text) {
  if (too_deep(text)) return std::unexpected(fmt::format("JSON nested deeper than {} levels", kMaxCallDepth));
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {  // parse errors, and numbers out of range
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<PageCall, std::string> parse_page_call(std::string_view text) {
  auto call = parse_call_json(text);
  if (!call) return std::unexpected(std::move(call.error()));
  if (!call->is_array() || call->size() != 2 || !(*call)[0].is_string()) {
    return std::unexpected(std::string("A call must be [name, args] as JSON text"));
  }
  return PageCall{(*call)[0].get<std::string>(), std::move((*call)[1])};
}

}  // namespace tovira
