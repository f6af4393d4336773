#include "app/line_protocol.hpp"

#include <unistd.h>

#include <cerrno>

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
  if (auto id = value.find("id"); id != value.end()) call.id = std::move(*id);
  auto args = value.find("args");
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
  if (outcome && outcome->is_binary()) line.reserve(outcome->get_binary().size() + 64);
  line.append(R"({"id":)");
  append_compact(line, id);
  if (outcome) {
    line.append(R"(,"ok":true,"result":)");
    append_compact(line, *outcome);
  } else {
    line.append(R"(,"ok":false,"error":)");
    append_compact(line, Json(outcome.error()));  // replaces invalid UTF-8
  }
  line.push_back('}');
  return line;
}

std::string event_line(std::string_view name, std::string_view payload_json) {
  std::string line;
  line.reserve(payload_json.size() + name.size() + 24);
  line.append(R"({"event":)");
  append_json_string(line, name);
  line.append(R"(,"payload":)");
  line.append(payload_json);
  line.push_back('}');
  return line;
}

void read_lines(int fd, const std::function<void(std::string_view)>& on_line) {
  std::string pending;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (true) {
      auto lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        pending.append(chunk);
        break;
      }
      pending.append(chunk.substr(0, lf));
      chunk.remove_prefix(lf + 1);
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      on_line(pending);
      pending.clear();
    }
  }
  if (!pending.empty()) on_line(pending);
}

}  // namespace tovira
