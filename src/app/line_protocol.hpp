// The JSON-lines form of calls and replies used by tovira-cli (events are
// written by append_event, core/app_handle).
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

}  // namespace tovira
