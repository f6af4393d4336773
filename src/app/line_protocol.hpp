// The JSON-lines form of calls, replies and events used by tovira-cli.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "core/json.hpp"

namespace tovira {

struct CallLine {
  Json id;
  std::string cmd;
  Json args;
};

// Refuses text that is not a JSON object with a string "cmd", "args" that
// is not an object, and nesting deep enough to endanger the stack.
std::expected<CallLine, std::string> parse_call_line(std::string_view line);

std::string reply_line(const Json& id, const Outcome& outcome);
std::string event_line(std::string_view name, std::string_view payload_json);

}  // namespace tovira
