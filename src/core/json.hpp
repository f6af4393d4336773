// The JSON type used across the native side. Object keys keep insertion
// order, so a record written field by field keeps its field order on the wire.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovira {

using Json = nlohmann::ordered_json;

// Large results (a listing of 100,000 files) are written straight to text:
// building them as a Json tree first costs more than the listing itself.
// Such text travels as a binary value with this subtype and is written
// unchanged by to_compact. Only valid as a whole result, never nested.
inline constexpr std::uint64_t kPreEncodedSubtype = 0x746f76;

inline Json pre_encoded(std::string_view compact_json) {
  return Json::binary(Json::binary_t::container_type(compact_json.begin(), compact_json.end()), kPreEncodedSubtype);
}

// Compact JSON; text that is not valid UTF-8 is written with U+FFFD.
inline std::string to_compact(const Json& value) {
  if (value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kPreEncodedSubtype) {
    const auto& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
  }
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends the compact form of value to out (no intermediate copy for
// pre-encoded text).
inline void append_compact(std::string& out, const Json& value) {
  if (value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kPreEncodedSubtype) {
    const auto& bytes = value.get_binary();
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return;
  }
  out.append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Appends a number exactly as to_compact writes it (45.3, 100.0; null when
// not finite), without a Json value and its string.
void append_json_double(std::string& out, double value);

// Appends text as a JSON string literal, escaped as to_compact escapes it.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tovira
