// Calls arrive as JSON text from outside the process: a tovira-cli line or a
// message from the page. Both are parsed here under one nesting limit, so
// nothing that later walks the value recursively (a copy, the writer) can
// be driven deep enough to overflow the stack.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tovira {

inline constexpr int kMaxCallDepth = 256;

// Whether text nests arrays and objects deeper than kMaxCallDepth, told
// without parsing it (for other JSON from outside, such as a file).
bool json_nested_too_deep(std::string_view text);

// Refuses text nested deeper than kMaxCallDepth before parsing it; numbers
// out of range and invalid UTF-8 are refused too. The error is a text.
std::expected<Json, std::string> parse_call_json(std::string_view text);

// The page's form of a call: JSON text [name, args].
struct PageCall {
  std::string name;
  Json args;
};
std::expected<PageCall, std::string> parse_page_call(std::string_view text);

}  // namespace tovira
