/*
 * Tests the command bridge and its JSON text. The tests cover the command table with each
 * command's kind, dispatch's refusal texts and error codes, event-name checks in AppHandle::emit,
 * parsing of protocol lines and page calls under a nesting limit, and the formats of reply and
 * event lines. They also compare the hand-written JSON writer byte for byte with nlohmann's dump.
 * Replies are collected under a mutex and read only after wait_idle, because background commands
 * answer from their own thread.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "app/call_text.hpp"
#include "app/commands.hpp"
#include "app/line_protocol.hpp"
#include "core/app_handle.hpp"
#include "recording_sink.hpp"

namespace tovira {
namespace {

using test_support::RecordingSink;

// Returns dispatch's single reply. wait_idle lets a background command finish before the reply is
// read, and *result relies on that reply having arrived.
Outcome call(std::string_view name, Json args) {
  AppHandle app(std::make_shared<RecordingSink>());
  std::optional<Outcome> result;
  std::mutex m;
  // For a background command this callback runs on another thread, hence the mutex around result.
  dispatch(app, name, std::move(args), [&](Outcome o) {
    std::lock_guard lock(m);
    result = std::move(o);
  });
  app.wait_idle();
  std::lock_guard lock(m);
  return *result;
}

TEST(Bridge, TableHasTheCommandsWithTheirKinds) {
  std::vector<std::pair<std::string, CommandKind>> expected{
      {"check_binaries", CommandKind::immediate},     {"download_ytdlp", CommandKind::background},
      {"start_download", CommandKind::background},    {"merge_videos", CommandKind::background},
      {"mux_audio", CommandKind::background},         {"open_file", CommandKind::immediate},
      {"reveal_in_folder", CommandKind::immediate},   {"get_download_dir", CommandKind::immediate},
      {"get_downloads_list", CommandKind::immediate}, {"cancel_download", CommandKind::immediate},
      {"cancel_studio_job", CommandKind::immediate},  {"download_deno", CommandKind::background},
      {"get_preferences", CommandKind::immediate},    {"set_preference", CommandKind::immediate}};
  // The size check means the table must hold exactly these fourteen commands, so adding one
  // without listing it here fails.
  ASSERT_EQ(command_table().size(), expected.size());
  for (const auto& [name, kind] : expected) {
    const Command* command = find_command(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->kind, kind) << name;
  }
}

TEST(Bridge, RefusalTexts) {
  struct Case {
    std::string name;
    Json args;
    std::string error;
    // Defaults to bad_argument; only the unknown-name cases override it.
    ErrorCode code = ErrorCode::bad_argument;
  };
  // Names are matched case-sensitively, so Check_Binaries is unknown although check_binaries
  // exists. Argument errors name the first key that fails; start_download, for example, reports
  // quality once url is present.
  const std::vector<Case> cases{
      {"rename_file", Json::object(), "Command rename_file not found", ErrorCode::unknown_command},
      {"Check_Binaries", Json::object(), "Command Check_Binaries not found", ErrorCode::unknown_command},
      {"open_file", Json::object(),
       "invalid args `path` for command `open_file`: command open_file missing required key path"},
      {"open_file", Json{{"path", nullptr}},
       "invalid args `path` for command `open_file`: type must be string, but is null"},
      {"mux_audio", Json{{"videoPath", "v"}, {"audioPath", "a"}, {"outputPath", "o"}, {"replace", "true"}},
       "invalid args `replace` for command `mux_audio`: type must be boolean, but is string"},
      {"mux_audio", Json{{"replace", true}},
       "invalid args `videoPath` for command `mux_audio`: command mux_audio missing required key videoPath"},
      {"get_downloads_list", Json{{"downloadDir", 5}},
       "invalid args `downloadDir` for command `get_downloads_list`: type must be string, but is number"},
      {"merge_videos", Json{{"inputs", Json::array({"a", 1})}, {"outputPath", "o"}, {"mode", "m"}},
       "invalid args `inputs` for command `merge_videos`: type must be string, but is number"},
      {"merge_videos", Json{{"inputs", "a"}, {"outputPath", "o"}, {"mode", "m"}},
       "invalid args `inputs` for command `merge_videos`: type must be array, but is string"},
      {"start_download", Json{{"url", "u"}},
       "invalid args `quality` for command `start_download`: command start_download missing required key quality"},
  };
  for (const auto& c : cases) {
    auto outcome = call(c.name, c.args);
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome.error().text, c.error);
    // Compared by name so that a mismatch prints readable text.
    EXPECT_EQ(error_code_name(outcome.error().code), error_code_name(c.code)) << c.name;
  }
}

TEST(Bridge, EmitChecksTheEventName) {
  auto sink = std::make_shared<RecordingSink>();
  AppHandle app(sink);
  Json payload = Json::object();
  payload["b"] = 1;
  payload["a"] = 20.0;
  // "a-b/c:d_9" passes, while names with a space or a dot, and the empty name, are refused.
  // Refused events never reach the sink, so it ends up holding two.
  EXPECT_TRUE(app.emit("download_progress", payload));
  EXPECT_TRUE(app.emit("a-b/c:d_9", Json::object()));
  EXPECT_FALSE(app.emit("bad name", payload));
  EXPECT_FALSE(app.emit("", payload));
  EXPECT_FALSE(app.emit("ev.ent", payload));
  ASSERT_EQ(sink->events.size(), 2u);
  // Keys keep insertion order (b before a), and 20.0 is written with its fraction.
  EXPECT_EQ(sink->events[0].second, R"({"b":1,"a":20.0})");
}

TEST(LineProtocol, ParsesAndRefusesLines) {
  auto ok = parse_call_line(R"({"id":7,"cmd":"check_binaries"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->cmd, "check_binaries");
  // A line without args gets an empty object.
  EXPECT_EQ(ok->args, Json::object());
  EXPECT_EQ(ok->id, 7);
  // Refused: text that is not JSON, a non-object, a non-string cmd, a missing cmd, non-object
  // args, a 100000-deep nesting, and a cmd string holding a raw high byte.
  for (std::string bad : std::vector<std::string>{
           "not json", "[1,2]", R"({"cmd":5})", R"({"id":1})", R"({"cmd":"x","args":[1]})",
           std::string(100000, '[') + std::string(100000, ']'), std::string("{\"cmd\":\"\xff\"}")}) {
    // Only the first 40 characters are printed, since the nesting case is 200000 characters long.
    EXPECT_FALSE(parse_call_line(bad)) << bad.substr(0, 40);
  }
}

// Whatever a command throws, its caller gets exactly one answer: on the
// calling thread for an immediate command, from the command's own thread for
// a background one (where nothing else would catch it for the reply).
TEST(Bridge, ACommandThatThrowsIsStillAnsweredOnce) {
  // The same name is used with both kinds and with three thrown values: std::exception subclasses
  // in both modes, and a plain int.
  const Command commands[] = {
      {"thrower", CommandKind::immediate, [](const Json&, const AppHandle&) -> Outcome { throw std::bad_alloc(); }},
      {"thrower", CommandKind::background,
       [](const Json&, const AppHandle&) -> Outcome { throw std::runtime_error("disk on fire"); }},
      {"thrower", CommandKind::background, [](const Json&, const AppHandle&) -> Outcome { throw 42; }},
  };
  // The text appends what() for standard exceptions and adds nothing for any other thrown value.
  const std::string errors[] = {"Command thrower failed: std::bad_alloc", "Command thrower failed: disk on fire",
                                "Command thrower failed"};
  for (std::size_t i = 0; i < std::size(commands); ++i) {
    AppHandle app(std::make_shared<RecordingSink>());
    std::mutex m;
    std::vector<Outcome> replies;
    run_command(app, commands[i], Json::object(), [&](Outcome o) {
      std::lock_guard lock(m);
      replies.push_back(std::move(o));
    });
    app.wait_idle();
    std::lock_guard lock(m);
    // Exactly one reply: the answer is neither lost nor sent twice when the handler throws.
    ASSERT_EQ(replies.size(), 1u) << i;
    ASSERT_FALSE(replies[0].has_value());
    EXPECT_EQ(replies[0].error().text, errors[i]);
    EXPECT_EQ(replies[0].error().code, ErrorCode::internal_error);
  }
}

TEST(PageCall, DecodesNameAndArgsUnderTheNestingLimit) {
  auto nest = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  auto ok = parse_page_call(R"(["open_file",{"path":"/a"}])");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name, "open_file");
  EXPECT_EQ(ok->args, (Json{{"path", "/a"}}));
  // ["x", nest(n)] is n + 1 levels deep.
  EXPECT_TRUE(parse_page_call("[\"x\"," + nest(kMaxCallDepth - 1) + "]"));
  // An empty error means accepted, "?" means refused with whatever the JSON reader says, and any
  // other text is the exact refusal.
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string shape = "A call must be [name, args] as JSON text";
  // The first case below is kMaxCallDepth + 1 levels deep, one past the deepest call that is
  // accepted.
  const std::string deep = "JSON nested deeper than 256 levels";
  // The name must be a string followed by exactly one value. A non-string name, extra elements, or
  // an object at the top level are shape errors.
  const std::vector<Case> cases{
      {"[\"x\"," + nest(kMaxCallDepth) + "]", deep},
      {"[\"x\"," + nest(100000) + "]", deep},
      // Brackets inside strings do not count, escaped quotes do not end them.
      {"[\"x\",[\"\\\"" + std::string(1000, '[') + "\"]]", ""},
      {R"(["x"])", shape},
      {R"(["x",{},1])", shape},
      {R"([1,{}])", shape},
      {R"({"x":{}})", shape},
      {"", "?"},
      {"[\"x\",1e999]", "?"},
      {"[\"\xff\",{}]", "?"},
  };
  for (const auto& c : cases) {
    auto call = parse_page_call(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(call) << c.text.substr(0, 40);
    } else if (c.error == "?") {  // the JSON reader's own description
      EXPECT_FALSE(call) << c.text.substr(0, 40);
    } else {
      ASSERT_FALSE(call) << c.text.substr(0, 40);
      EXPECT_EQ(call.error(), c.error);
    }
  }
}

TEST(LineProtocol, RepliesAreCompactLines) {
  // Replies keep the id as given, whether string or null, and write the newline in the error text
  // as an escape.
  EXPECT_EQ(reply_line(Json("a"), Outcome(Json(nullptr))), R"({"id":"a","ok":true,"result":null})");
  EXPECT_EQ(reply_line(Json(nullptr), Outcome(fail(ErrorCode::bad_call, "x\ny"))),
            R"({"id":null,"ok":false,"error":"x\ny","code":"bad_call"})");
  std::string event;
  // The payload is already encoded text and is placed as is.
  append_event(event, "e", R"({"k":1})");
  EXPECT_EQ(event, R"({"event":"e","payload":{"k":1}})");
  // A result the command wrote as text travels unchanged.
  EXPECT_EQ(reply_line(Json(2), Outcome(EncodedJson{R"([{"a":1}])"})), R"({"id":2,"ok":true,"result":[{"a":1}]})");
}

}  // namespace
}  // namespace tovira

namespace tovira {
namespace {

// The writer's text is what nlohmann's dump wrote before it, byte for byte.
std::string nlohmann_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonText, HandWrittenNumbersAndStringsMatchTheWriter) {
  // Values include negative zero, integral doubles, neighbouring powers of ten, the smallest
  // subnormal and a very large number. Each must come out the same from append_json_double,
  // nlohmann and to_compact.
  for (double v : {0.0, -0.0, 20.0, 45.3, 100.0, 0.1, 1e15, 1e16, 123456.789, 1e-5, 0.0001, -2.5, 5e-324, 1.5e300}) {
    std::string out;
    append_json_double(out, v);
    EXPECT_EQ(out, nlohmann_text(Json(v))) << v;
    EXPECT_EQ(to_compact(Json(v)), out) << v;
  }
  std::string inf;
  // Infinity has no JSON form and is written as null.
  append_json_double(inf, 1.0 / 0.0);
  EXPECT_EQ(inf, "null");
  // Escapes, and invalid UTF-8 (a lone continuation byte, a truncated
  // sequence, a surrogate, an overlong form) replaced alike.
  for (std::string text : {std::string("a\"b\\c\n\r\t\b\f\x01\x1f\x7f\xc3\xa9/<>"), std::string("x\x80y\xe2\x82"),
                           std::string("\xed\xa0\x80|\xc0\xaf|\xf4\x90\x80\x80|\xe1\x80z")}) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, nlohmann_text(Json(text)));
  }
  // Texts are tested for escapes eight bytes at a time: every byte that
  // needs one (and its neighbours that do not), at every place of short
  // and longer texts.
  for (unsigned char special :
       {0x00, 0x01, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x5b, 0x5c, 0x5d, 0x7e, 0x7f, 0x80, 0xa0, 0xc3, 0xff}) {
    // Lengths 1 to 20 put the byte in the first eight-byte block, in later blocks, and in the
    // leftover tail.
    for (std::size_t length = 1; length <= 20; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(special);
        // With 0xc3 the following byte is set as well, except at the last place, where 0xc3 stays
        // alone.
        if (special == 0xc3 && at + 1 < length) text[at + 1] = '\xa9';  // valid UTF-8 as well
        std::string out;
        append_json_string(out, text);
        EXPECT_EQ(out, nlohmann_text(Json(text))) << int{special} << " at " << at << " of " << length;
      }
    }
  }
  // A mixed tree with an empty key, an empty array and object, and very large unsigned and
  // negative integers checks to_compact on whole values.
  const Json tree = Json::parse(R"({"a":[1,-2,3.5,true,null,{"b":"c\u0001","":[]}],"d":18446744073709551615,)"
                                R"("e":-9223372036854775808,"f":1e300,"g":{}})");
  EXPECT_EQ(to_compact(tree), nlohmann_text(tree));
}

}  // namespace
}  // namespace tovira
