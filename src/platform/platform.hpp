// The one interface between the portable core and the operating system:
// known folders, the clock, program lookup on the search path, child
// processes, and handing files or addresses to the desktop.
// One implementation folder per OS (linux/ today).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace tovira::platform {

// ---- Known folders. nullopt when the folder cannot be determined. ----
std::optional<std::filesystem::path> local_data_dir();    // per-user application data
std::optional<std::filesystem::path> roaming_data_dir();  // per-user configuration
std::optional<std::filesystem::path> profile_dir();       // the home folder
std::optional<std::filesystem::path> downloads_dir();     // the user's Downloads folder

// ---- Text and errors. ----
// Paths are bytes here; invalid UTF-8 becomes U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);
std::string lossy_utf8(std::string_view bytes);
// The system's message for an error number, then " (os error N)".
std::string os_error_text(int error_number);

// ---- Clock. ----
// Milliseconds since 1970-01-01 UTC from the realtime clock.
std::int64_t now_unix_ms();

// ---- Programs. ----
// The file name under which a tool is kept ("yt-dlp" here, "yt-dlp.exe" on Windows).
std::string tool_file_name(std::string_view tool);
// Searches PATH in-process for an executable regular file; first match wins.
std::optional<std::filesystem::path> find_in_path(std::string_view file_name);

enum class Stdio { null_device, pipe, inherit };

struct SpawnRequest {
  std::filesystem::path program;  // a path; never looked up on PATH
  std::vector<std::string> args;  // argv[1..]
  std::optional<std::filesystem::path> working_dir;
  Stdio in = Stdio::null_device;  // children never read our standard input
  Stdio out = Stdio::inherit;
  Stdio err = Stdio::inherit;
};

// A started child. Every child is waited for; one dropped unwaited is reaped
// in the background, never killed.
class Child {
 public:
  Child(pid_t pid, UniqueFd out, UniqueFd err);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  UniqueFd& stdout_pipe() { return out_; }
  UniqueFd& stderr_pipe() { return err_; }
  // Blocks until the child exits. The exit code, or 128 + signal number
  // when a signal ended it.
  std::expected<int, std::string> wait();

 private:
  pid_t pid_;
  UniqueFd out_;
  UniqueFd err_;
};

// Start failures are the system text plus " (os error N)".
std::expected<Child, std::string> spawn(const SpawnRequest& request);

// ---- This process's own environment. ----
// Sets a variable for this process and the helpers it starts for its own
// use (the web engine's), but not for the programs it starts for the user:
// children from spawn() and applications opened through the desktop get the
// value from before (or none). Call before other threads read the
// environment.
void set_own_environment(std::string_view name, std::string_view value);
// The variables so set, with the value each had before (nullopt: unset).
std::vector<std::pair<std::string, std::optional<std::string>>> own_environment_originals();
// The environment for a child: this one with the originals put back, as
// NAME=VALUE entries.
std::vector<std::string> child_environment();

// ---- Desktop. ----
// Opens a file with the desktop's default application; does not wait for it.
std::expected<void, std::string> open_with_default_app(std::string_view path);
// Shows the item selected in the file manager, or opens its folder.
std::expected<void, std::string> reveal_in_file_manager(std::string_view path);
// Opens an address with the desktop's default handler (the web browser).
std::expected<void, std::string> open_uri(std::string_view uri);

}  // namespace tovira::platform
