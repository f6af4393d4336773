// Decoding of command arguments, with the bridge's refusal texts: a missing
// required key, or a value of the wrong JSON type, names the key and the
// command.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tovira {

class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  std::expected<std::string, std::string> string(std::string_view key) const;
  // Absent or null: not given.
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  // A whole number; absent or null: not given.
  std::expected<std::optional<std::int64_t>, std::string> optional_integer(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> string_array(std::string_view key) const;

 private:
  const Json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string wrong_type(std::string_view key, std::string_view expected, const Json& found) const;

  std::string_view command_;
  const Json& args_;
};

}  // namespace tovira
