/*
 * Parses one JSON-lines call into its id, command and arguments, and writes the matching reply as
 * one line holding the id and the outcome.
 */
#include "app/line_protocol.hpp"

#include "app/call_text.hpp"

namespace tovira {

std::expected<CallLine, std::string> parse_call_line(std::string_view line) {
  auto parsed = parse_call_json(line);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  Json& value = *parsed;
  if (!value.is_object()) return std::unexpected(std::string("a call must be a JSON object"));
  auto cmd = value.find("cmd");
  if (cmd == value.end() || !cmd->is_string()) return std::unexpected(std::string("a call needs a string \"cmd\""));
  CallLine call;
  call.cmd = cmd->get<std::string>();
  // An absent id stays null; any JSON value is kept as given.
  if (auto id = value.find("id"); id != value.end()) call.id = std::move(*id);
  auto args = value.find("args");
  // Missing or null args become an empty object, so commands always see an object.
  if (args == value.end() || args->is_null()) {
    call.args = Json::object();
  } else if (args->is_object()) {
    call.args = std::move(*args);
  } else {
    return std::unexpected(std::string("\"args\" must be a JSON object"));
  }
  return call;
}

std::string reply_line(const Json& id, const Outcome& outcome) {
  std::string line;
  if (outcome) {
    // Reserves room for an already-encoded result plus the id and wrapper.
    if (const auto* encoded = std::get_if<EncodedJson>(&*outcome)) line.reserve(encoded->text.size() + 64);
  }
  JsonWriter json(line);
  json.begin_object().key<"id">().value(id);
  write_outcome(json, outcome);
  json.end_object();
  return line;
}

}  // namespace tovira
