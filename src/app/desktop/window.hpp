// The one window: title, sizes and icon, holding the web view that shows the
// page, wired to the page scheme, the bridge, the event channel and the
// navigation policy.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <string>

#include "app/desktop/levers.hpp"

namespace tovira::desktop {

inline constexpr const char* kApplicationId = "com.halvern.tovira";
inline constexpr const char* kWindowTitle = "Tovira - Video Downloader & Media Studio";

struct ShellOptions {
  bool automation = false;  // WebDriver may take control (tests only)
  Levers levers = Levers::all();
};

// Called when the page cannot be brought up after the window exists (its
// web process ended, the entry document failed to load).
using StartupFailed = std::function<void(std::string reason)>;

// Creates, shows and loads the window. Main thread, once.
std::expected<void, std::string> open_main_window(GtkApplication* application, const ShellOptions& options,
                                                  StartupFailed on_failure);

}  // namespace tovira::desktop
