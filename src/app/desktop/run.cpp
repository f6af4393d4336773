#include "app/desktop/run.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/desktop/glib_log.hpp"
#include "app/desktop/window.hpp"

namespace tovira::desktop {
namespace {

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Jobs may still be running on their threads; they and their children are
  // left alone, and no destructor runs under their feet.
  std::_Exit(status);
}

[[noreturn]] void fail(std::string_view reason) {
  std::fprintf(stderr, "Failed to run the application: %.*s\n", static_cast<int>(reason.size()), reason.data());
  end_process(EXIT_FAILURE);
}

std::string display_failure() {
  const char* name = g_getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') name = g_getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "cannot open display: no display is set";
  return std::string("cannot open display ") + name;
}

// The page is always dark; GTK's own parts over it (a select's open list,
// the file dialogs, the alert box) take the theme's dark variant to match.
void prefer_dark_theme() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
}

struct Startup {
  ShellOptions options;
  bool opened = false;
  std::optional<std::string> failure;
  GApplication* application = nullptr;
};

void on_activate(GtkApplication* application, gpointer data) {
  auto& startup = *static_cast<Startup*>(data);
  if (startup.opened) return;
  startup.opened = true;
  auto opened = open_main_window(application, startup.options, [&startup](std::string reason) {
    if (!startup.failure) startup.failure = std::move(reason);
    g_application_quit(startup.application);
  });
  if (!opened) {
    startup.failure = std::move(opened.error());
    g_application_quit(G_APPLICATION(application));
  }
}

}  // namespace

void run(int argc, char** argv) {
  Startup startup;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--automation") startup.options.automation = true;
    if (arg.starts_with("--levers=")) {
      auto levers = Levers::parse(arg.substr(arg.find('=') + 1));
      if (!levers) fail(levers.error());
      startup.options.levers = *levers;
    }
  }
  g_set_application_name("Tovira");
  install_glib_log();
  apply_environment_levers(startup.options.levers);
  // GTK would print its own message and exit; the failure has a fixed form.
  if (!gtk_init_check()) fail(display_failure());
  prefer_dark_theme();

  g_autoptr(GtkApplication) application = gtk_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);
  startup.application = G_APPLICATION(application);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &startup);
  // The program reads no arguments of its own beyond the switches above.
  char* program_only[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(application), 1, program_only);
  if (startup.failure) fail(*startup.failure);
  if (!startup.opened) fail("the application did not start");
  end_process(status);
}

}  // namespace tovira::desktop
