// The one interface between the portable core and the operating system:
// known folders, files and streams, the clock, program lookup on the search
// path, child processes, and handing files or addresses to the desktop.
// One implementation folder per OS (linux/ today).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

namespace tovira::platform {

// ---- Known folders. nullopt when the folder cannot be determined. ----
std::optional<std::filesystem::path> local_data_dir();   // per-user application data (XDG data home)
std::optional<std::filesystem::path> user_config_dir();  // per-user configuration (XDG config home)
std::optional<std::filesystem::path> home_dir();         // the user's home folder
std::optional<std::filesystem::path> downloads_dir();    // the user's Downloads folder
// Short-lived files of this user's running programs: the runtime folder
// when the session has one, else the temporary folder.
std::optional<std::filesystem::path> runtime_dir();

// ---- Files and streams. ----
struct ListedFile {
  std::uint64_t size_bytes = 0;
  std::int64_t modified_ns = 0;  // since 1970-01-01 UTC
};
// Reads a folder in one pass. `wanted` sees each entry's name (bytes as
// stored) before anything else is read about it, so unwanted entries cost
// nothing more; right after it said yes, `found` gets the entry if it is a
// regular file or a symbolic link to one (then with the link's own size and
// time). Entries that vanish meanwhile are skipped. False when the folder
// cannot be opened.
bool list_files(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& wanted,
                const std::function<void(std::string_view name, const ListedFile& file)>& found);

// Writes `bytes` to a hidden temporary file beside `target`, flushes it to
// disk, gives it `mode` and renames it over `target`: afterwards `target` is
// either wholly the new file or as it was. On failure the temporary file is
// removed and the error is the system's text with its number.
// `flush` false leaves the flushing to the system: a crash may then lose
// the latest write, while the rename still never leaves a half-written file
// under `target` on the usual Linux file systems (they write a file's data
// before a rename that replaces another file).
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                       std::filesystem::perms mode, bool flush = true);

// Reads a whole file that is a regular file (links followed) of at most
// `max_bytes`. Never waits on what is not one: a FIFO or a device is
// refused as such without a byte read.
enum class FileReadFailure { missing, not_regular, too_large, failed };
struct FileReadError {
  FileReadFailure failure;
  std::string text;  // the system's text with its number, for `failed`
};
std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// One read of what is available, up to the buffer's size; 0 at the end of
// the stream. An interrupted read is repeated; other failures give the error
// number.
std::expected<std::size_t, int> read_some(int fd, std::span<char> buffer);
// Writes all of `bytes`, repeating interrupted and partial writes.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

struct CreatedFile {
  std::filesystem::path path;
  UniqueFd fd;
};
// Creates <folder>/<prefix>XXXXXX<suffix> exclusively (a name no one else
// holds), close-on-exec; readable and writable by this user only, or, for a
// file that others will see, with the permissions a new file usually gets.
enum class FileAccess { owner_only, usual };
std::expected<CreatedFile, std::string> create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                                           std::string_view suffix,
                                                           FileAccess access = FileAccess::owner_only);

// The streams of a line protocol on standard input and output.
struct StandardStreams {
  UniqueFd in;
  UniqueFd out;
};
// Takes this process's standard input and output for a protocol: children
// then get the null device as input and anything printed on standard output
// goes to standard error, never into the protocol. A write to a reader that
// has gone away fails instead of ending the process.
std::expected<StandardStreams, std::string> take_standard_streams();

// Makes a new folder only this user can enter, named `prefix` and six random
// characters, inside `parent`; never reuses an existing name.
std::expected<std::filesystem::path, std::string> make_private_dir(const std::filesystem::path& parent,
                                                                   std::string_view prefix);
// Renames a file, failing (EEXIST) instead of replacing one at `to`.
std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// ---- Text and errors. ----
// Paths are bytes here; invalid UTF-8 becomes U+FFFD (see utf8.hpp).
std::string path_to_utf8(const std::filesystem::path& path);
// The system's message for an error number, then " (os error N)".
std::string os_error_text(int error_number);

// ---- Clock. ----
// Nanoseconds since 1970-01-01 UTC from the realtime clock.
std::int64_t now_unix_ns();
// The same clock in whole milliseconds, rounded toward minus infinity.
inline std::int64_t now_unix_ms() {
  const std::int64_t ns = now_unix_ns();
  return ns >= 0 ? ns / 1'000'000 : -((-ns + 999'999) / 1'000'000);
}

// ---- Programs. ----
// The file name under which a tool is kept ("yt-dlp" here, "yt-dlp.exe" on Windows).
std::string tool_file_name(std::string_view tool);
// Searches PATH in-process for an executable file; first match wins.
std::optional<std::filesystem::path> find_in_path(std::string_view file_name);
// The name of the yt-dlp release asset built for this system and processor.
std::string_view ytdlp_release_asset();
// The name of deno's release archive built for this system and processor.
std::string_view deno_release_asset();

// A process's identifier as this system writes it. Children are run only
// through child_process.hpp, which names none.
using ProcessId = pid_t;
// This process's id, and whether a process of a given id still exists
// (one that exists but is not ours counts as existing).
ProcessId current_process_id();
bool process_exists(ProcessId pid);

// ---- Packages. ----
// The command that installs a package of the system's distribution
// ("sudo apt install ffmpeg"); nullopt when the package tool is unknown.
std::optional<std::string> package_install_command(std::string_view package);

// ---- This process's own environment. ----
// Sets a variable for this process and the helpers it starts for its own
// use (the web engine's), but not for the programs it starts for the user:
// children from run_child() and applications opened through the desktop get the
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
