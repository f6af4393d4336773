// Handing files and addresses to the desktop through GIO: the default
// application for a file, the file manager's ShowItems over D-Bus.
#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/platform.hpp"

namespace tovira::platform {
namespace {

// Deleter so a unique_ptr releases GLib-allocated text with g_free instead of delete.
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

// Copies the message out of a GError and then frees the error, so callers own only a std::string;
// a null error or a null message yields "unknown error".
std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// Launches the default handler for a URI. The launch context restores each variable this process
// set for itself, for the launched program only: its original value where there was one, unset
// where there was none.
std::expected<void, std::string> launch_uri(const char* uri) {
  // The application opened gets the user's environment, not this program's
  // own choices for its web engine.
  g_autoptr(GAppLaunchContext) context = g_app_launch_context_new();
  for (const auto& [name, value] : own_environment_originals()) {
    if (value) {
      g_app_launch_context_setenv(context, name.c_str(), value->c_str());
    } else {
      g_app_launch_context_unsetenv(context, name.c_str());
    }
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, context, &error)) return std::unexpected(take_error(error));
  return {};
}

// GLib would otherwise try to autolaunch a bus with dbus-launch.
bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  // With no address variable set, a socket named bus in XDG_RUNTIME_DIR counts as a configured
  // session bus.
  return g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

// Asks the file manager over the session bus to show the item, waiting at most 5000 ms for a
// reply. It returns true only when a reply arrives, and each error is cleared rather than
// reported.
bool show_items(const char* uri) {
  if (!session_bus_configured()) return false;
  GError* error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // The ^as format takes a null-terminated string array; the second argument, a string, is passed
  // empty.
  const char* uris[] = {uri, nullptr};
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> open_with_default_app(std::string_view path) {
  // An embedded NUL would cut the path short at the C boundary, and an empty path names nothing,
  // so both fail as EINVAL.
  if (path.find('\0') != std::string_view::npos || path.empty()) return std::unexpected(os_error_text(EINVAL));
  std::string owned(path);
  g_autoptr(GFile) file = g_file_new_for_path(owned.c_str());
  GString uri(g_file_get_uri(file));
  return launch_uri(uri.get());
}

std::expected<void, std::string> reveal_in_file_manager(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || path.empty()) return std::unexpected(os_error_text(EINVAL));
  std::string owned(path);
  g_autoptr(GFile) file = g_file_new_for_path(owned.c_str());
  GString uri(g_file_get_uri(file));
  if (show_items(uri.get())) return {};
  // No file manager answers on the bus: open the containing folder instead.
  g_autoptr(GFile) parent = g_file_get_parent(file);
  // g_file_get_parent returns null for a root such as "/", and then the root itself is opened.
  GString folder_uri(g_file_get_uri(parent != nullptr ? parent : file));
  return launch_uri(folder_uri.get());
}

std::expected<void, std::string> open_uri(std::string_view uri) {
  if (uri.find('\0') != std::string_view::npos) return std::unexpected(os_error_text(EINVAL));
  std::string owned(uri);
  return launch_uri(owned.c_str());
}

}  // namespace tovira::platform
