/*
 * Typed reads of one command's JSON arguments. Each reader looks the key up with find, checks the
 * JSON type, and returns the value or a bad_argument Error built by missing or wrong_type. Args
 * keeps only a view of the command name and a reference to the JSON, so it must not outlive
 * either.
 */
#include "app/args.hpp"

#include <fmt/format.h>

namespace tovira {

// If the arguments are not an object, such as null or an array, every key reads as absent, so
// required reads fail with the missing-key error.
const Json* Args::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error Args::missing(std::string_view key) const {
  return {ErrorCode::bad_argument, fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                                               key, command_, command_, key)};
}

Error Args::wrong_type(std::string_view key, std::string_view expected, const Json& found) const {
  return {ErrorCode::bad_argument, fmt::format("invalid args `{}` for command `{}`: type must be {}, but is {}", key,
                                               command_, expected, found.type_name())};
}

Result<std::string> Args::string(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_string()) return std::unexpected(wrong_type(key, "string", *value));
  return value->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  const Json* value = find(key);
  // A present key of the wrong type is still refused: {"downloadDir": 5} fails, while
  // {"downloadDir": null} or no key at all gives an empty optional.
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(wrong_type(key, "string", *value));
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> Args::boolean(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_boolean()) return std::unexpected(wrong_type(key, "boolean", *value));
  return value->get<bool>();
}

Result<std::vector<std::string>> Args::string_array(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_array()) return std::unexpected(wrong_type(key, "array", *value));
  std::vector<std::string> out;
  out.reserve(value->size());
  // One non-string element refuses the whole array. ["a", 1] fails with expected "string" and the
  // element's own type, not "array".
  for (const auto& element : *value) {
    if (!element.is_string()) return std::unexpected(wrong_type(key, "string", element));
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace tovira
