// Decoding of command arguments, with the bridge's refusal texts: a missing
// required key, or a value of the wrong JSON type, names the key and the
// command. Every refusal has the code bad_argument.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace tovira {

class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  Result<std::string> string(std::string_view key) const;
  // Absent or null: not given.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::vector<std::string>> string_array(std::string_view key) const;

 private:
  const Json* find(std::string_view key) const;
  Error missing(std::string_view key) const;
  Error wrong_type(std::string_view key, std::string_view expected, const Json& found) const;

  std::string_view command_;
  const Json& args_;
};

}  // namespace tovira
