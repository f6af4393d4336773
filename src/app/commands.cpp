/*
 * Holds the table of commands and routes one call through it. Each run_ function decodes its
 * arguments with Args, calls the feature code, and turns the answer into an Outcome. dispatch
 * finds the row by name and hands it to run_command. Immediate rows answer on the calling thread.
 * Background rows run on a thread from run_in_background. run_guarded turns any exception into an
 * internal_error Outcome, and write_outcome serialises the Outcome into the caller's reply object.
 */
#include "app/commands.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>

#include "app/args.hpp"
#include "app/preferences.hpp"
#include "core/background.hpp"
#include "core/texts.hpp"
#include "download/download_job.hpp"
#include "library/library.hpp"
#include "studio/studio.hpp"
#include "tools/deno_fetch.hpp"
#include "tools/tools.hpp"
#include "tools/ytdlp_fetch.hpp"

namespace tovira {
namespace {

// Each command decodes its arguments in the order of its row; the first one
// that fails ends the call before any of the command's own work.
#define TRY_ARG(var, expr) \
  auto var = (expr);       \
  if (!var) return std::unexpected(std::move(var.error()))

// Reads no arguments, so any args value is accepted.
Outcome run_check_binaries(const Json&, const AppHandle&) { return to_json(check_binaries()); }

Outcome run_download_ytdlp(const Json&, const AppHandle&) {
  auto path = download_ytdlp();
  if (!path) return std::unexpected(std::move(path.error()));
  return Json(*path);
}

Outcome run_download_deno(const Json&, const AppHandle&) {
  auto path = download_deno();
  if (!path) return std::unexpected(std::move(path.error()));
  return Json(*path);
}

// Arguments are read in this order. A call missing both url and quality is refused for url alone.
// A null or absent downloadDir reaches start_download as an empty optional.
Outcome run_start_download(const Json& json, const AppHandle& app) {
  Args args("start_download", json);
  TRY_ARG(url, args.string("url"));
  TRY_ARG(quality, args.string("quality"));
  TRY_ARG(dir, args.optional_string("downloadDir"));
  auto id = start_download(app, std::move(*url), std::move(*quality), std::move(*dir));
  if (!id) return std::unexpected(std::move(id.error()));
  return Json(*id);
}

Outcome run_cancel_download(const Json& json, const AppHandle& app) {
  Args args("cancel_download", json);
  TRY_ARG(id, args.string("id"));
  // Only failure is looked at; success answers null.
  if (auto done = cancel_download(app, *id); !done) return std::unexpected(std::move(done.error()));
  return Json(nullptr);
}

Outcome run_merge_videos(const Json& json, const AppHandle& app) {
  Args args("merge_videos", json);
  TRY_ARG(inputs, args.string_array("inputs"));
  TRY_ARG(output, args.string("outputPath"));
  TRY_ARG(mode, args.string("mode"));
  auto result = merge_videos(app, std::move(*inputs), std::move(*output), std::move(*mode));
  if (!result) return std::unexpected(std::move(result.error()));
  return Json(*result);
}

Outcome run_mux_audio(const Json& json, const AppHandle& app) {
  Args args("mux_audio", json);
  TRY_ARG(video, args.string("videoPath"));
  TRY_ARG(audio, args.string("audioPath"));
  TRY_ARG(output, args.string("outputPath"));
  // Must be a JSON boolean: the string "true" is refused as the wrong type.
  TRY_ARG(replace, args.boolean("replace"));
  auto result = mux_audio(app, std::move(*video), std::move(*audio), std::move(*output), *replace);
  if (!result) return std::unexpected(std::move(result.error()));
  return Json(*result);
}

Outcome run_cancel_studio_job(const Json& json, const AppHandle& app) {
  Args args("cancel_studio_job", json);
  TRY_ARG(id, args.string("id"));
  // A false answer from cancel_studio_job becomes a fixed text with code no_such_studio_job, not
  // an Error from the studio code.
  if (!cancel_studio_job(app, *id)) {
    return fail(ErrorCode::no_such_studio_job, std::string(texts::kNoSuchStudioJob));
  }
  return Json(nullptr);
}

Outcome run_open_file(const Json& json, const AppHandle&) {
  Args args("open_file", json);
  TRY_ARG(path, args.string("path"));
  // open_file's failure text is wrapped here with code open_failed. Commands such as
  // start_download instead pass the feature's Error through unchanged.
  if (auto done = open_file(*path); !done) return fail(ErrorCode::open_failed, std::move(done.error()));
  return Json(nullptr);
}

Outcome run_reveal_in_folder(const Json& json, const AppHandle&) {
  Args args("reveal_in_folder", json);
  TRY_ARG(path, args.string("path"));
  if (auto done = reveal_in_folder(*path); !done) return fail(ErrorCode::reveal_failed, std::move(done.error()));
  return Json(nullptr);
}

Outcome run_get_download_dir(const Json&, const AppHandle&) { return Json(get_download_dir()); }

Outcome run_get_downloads_list(const Json& json, const AppHandle&) {
  Args args("get_downloads_list", json);
  TRY_ARG(dir, args.optional_string("downloadDir"));
  // The listing is encoded to JSON text here. write_outcome then inserts it as-is instead of
  // building a Json value.
  return EncodedJson{encode_library(get_downloads_list(*dir))};
}

Outcome run_get_preferences(const Json&, const AppHandle&) { return load_preferences(); }

Outcome run_set_preference(const Json& json, const AppHandle&) {
  Args args("set_preference", json);
  TRY_ARG(name, args.string("name"));
  TRY_ARG(value, args.string("value"));
  if (auto saved = save_preference(*name, *value); !saved) {
    return fail(ErrorCode::preferences_failed, std::move(saved.error()));
  }
  return Json(nullptr);
}

#undef TRY_ARG

// Rows are scanned in order by find_command. The kind in each row alone decides which thread a
// command runs on.
constexpr std::array<Command, 14> kCommands{{
    {"check_binaries", CommandKind::immediate, run_check_binaries},
    {"download_ytdlp", CommandKind::background, run_download_ytdlp},
    {"download_deno", CommandKind::background, run_download_deno},
    {"start_download", CommandKind::background, run_start_download},
    {"cancel_download", CommandKind::immediate, run_cancel_download},
    {"merge_videos", CommandKind::background, run_merge_videos},
    {"mux_audio", CommandKind::background, run_mux_audio},
    {"cancel_studio_job", CommandKind::immediate, run_cancel_studio_job},
    {"open_file", CommandKind::immediate, run_open_file},
    {"reveal_in_folder", CommandKind::immediate, run_reveal_in_folder},
    {"get_download_dir", CommandKind::immediate, run_get_download_dir},
    {"get_downloads_list", CommandKind::immediate, run_get_downloads_list},
    {"get_preferences", CommandKind::immediate, run_get_preferences},
    {"set_preference", CommandKind::immediate, run_set_preference},
}};

}  // namespace

// A view of the static table, valid for the program's whole run.
std::span<const Command> command_table() { return kCommands; }

// Linear scan; the first row whose name equals the given one exactly wins.
const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Error unknown_command_error(std::string_view name) {
  return {ErrorCode::unknown_command, "Command " + std::string(name) + " not found"};
}

// The caller has opened the object and closes it afterwards. A failure adds ok, error and code; a
// success adds ok and result.
void write_outcome(JsonWriter& json, const Outcome& outcome) {
  if (!outcome) {
    json.key<"ok">().boolean(false).key<"error">().string(outcome.error().text);
    json.key<"code">().string(error_code_name(outcome.error().code));
    return;
  }
  json.key<"ok">().boolean(true).key<"result">();
  if (const auto* encoded = std::get_if<EncodedJson>(&*outcome)) {
    json.encoded(encoded->text);
  } else {
    json.value(std::get<Json>(*outcome));
  }
}

namespace {

// Nothing in the table is meant to throw; if something does anyway (memory
// running out, a library's surprise), the caller still gets its answer.
Outcome run_guarded(const Command& command, const Json& args, const AppHandle& app) {
  // Exceptions never escape to the reply path. A std::exception keeps its what() text in the
  // message; anything else gets a message naming only the command.
  try {
    return command.run(args, app);
  } catch (const std::exception& error) {
    return fail(ErrorCode::internal_error, fmt::format("Command {} failed: {}", command.name, error.what()));
  } catch (...) {
    return fail(ErrorCode::internal_error, fmt::format("Command {} failed", command.name));
  }
}

}  // namespace

// An unknown name is answered synchronously, on the calling thread, before dispatch returns.
void dispatch(const AppHandle& app, std::string_view name, Json&& args, Reply reply) {
  const Command* command = find_command(name);
  if (command == nullptr) {
    reply(std::unexpected(unknown_command_error(name)));
    return;
  }
  run_command(app, *command, std::move(args), std::move(reply));
}

void run_command(const AppHandle& app, const Command& command, Json&& args, Reply reply) {
  // The reply is called before run_command returns. args is read in place, so the caller's moved
  // value is not copied.
  if (command.kind == CommandKind::immediate) {
    reply(run_guarded(command, args, app));
    return;
  }
  // The reply may be the only thing keeping the caller waiting: if the
  // thread cannot be made, answer with the reason instead of never.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  // The reply sits behind a shared pointer because it is needed in two places: in the task, and
  // below if the task never starts. The command pointer stays valid because it points into the
  // static table.
  auto started = run_in_background(app, [command = &command, args = std::move(args), app, shared_reply] {
    (*shared_reply)(run_guarded(*command, args, app));
  });
  // Reached only when no thread was made. The task then never ran, so this is the reply's single
  // call.
  if (!started) (*shared_reply)(fail(ErrorCode::internal_error, std::move(started.error())));
}

}  // namespace tovira
