// The JSON type used across the native side. Object keys keep insertion
// order, so a record written field by field keeps its field order on the wire.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tovira {

using Json = nlohmann::ordered_json;

// Compact JSON; text that is not valid UTF-8 is written with U+FFFD.
inline std::string to_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tovira
