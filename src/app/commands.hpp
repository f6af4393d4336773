// The table of commands the page may call, and dispatch of one call. It
// knows nothing of transports: the desktop program and tovira-cli share it.
#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/app_handle.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace tovira {

enum class CommandKind { immediate, background };

// A command's result: a Json value, or JSON text the command wrote itself.
using CommandResult = std::variant<Json, EncodedJson>;
// A successful result, or the error: its text and its code.
using Outcome = std::expected<CommandResult, Error>;
// The members of a reply that tell its outcome, into an object the caller
// has begun: "ok":true,"result":… or "ok":false,"error":"…","code":"…".
void write_outcome(JsonWriter& json, const Outcome& outcome);

struct Command {
  std::string_view name;
  CommandKind kind;
  Outcome (*run)(const Json& args, const AppHandle& app);
};

std::span<const Command> command_table();
// Whole-name, case-sensitive lookup.
const Command* find_command(std::string_view name);
// The answer to a name that no table holds.
Error unknown_command_error(std::string_view name);

// Settled exactly once, possibly on another thread.
using Reply = std::function<void(Outcome)>;

// Immediate commands run on the calling thread; background commands on a
// thread of their own, the call returning at once. Unknown names are refused.
// The arguments are moved all the way: a copy of a large value costs time,
// and of a deep one, stack.
void dispatch(const AppHandle& app, std::string_view name, Json&& args, Reply reply);

// dispatch once the command is found. The reply comes exactly once, also
// when the command throws.
void run_command(const AppHandle& app, const Command& command, Json&& args, Reply reply);

}  // namespace tovira
