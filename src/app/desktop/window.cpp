#include "app/desktop/window.hpp"

#include <webkit/webkit.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop/alerts.hpp"
#include "app/desktop/automation.hpp"
#include "app/desktop/bridge.hpp"
#include "app/desktop/close_guard.hpp"
#include "app/desktop/events.hpp"
#include "app/desktop/glib_ptr.hpp"
#include "app/desktop/navigation.hpp"
#include "app/desktop/notifications.hpp"
#include "app/desktop/page_scripts.hpp"
#include "app/desktop/scheme.hpp"
#include "app/download_service.hpp"
#include "core/app_handle.hpp"

namespace tovira::desktop {
namespace {

constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 680;
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 560;
// The page's own background (--bg-base in styles.css), shown by the window
// and the view from the first frame, so that no light frame flashes before
// the page paints.
constexpr const char* kPageBackground = "#0d1117";
constexpr const char* kWindowClass = "tovira-main";

// What the window's signal handlers share; the window owns it.
struct Shell {
  bool page_loaded = false;
  StartupFailed on_failure;
};

// A build that is run from its build folder has its icons there, beside the
// executable; installed, they are in the system's icon theme.
void add_build_icons() {
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return;
  std::error_code ignored;
  auto icons = std::filesystem::path(exe.get()).parent_path() / "share" / "icons";
  if (!std::filesystem::is_directory(icons, ignored)) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), icons.c_str());
}

GObjectPtr<WebKitSettings> make_settings(const Levers& levers) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // The page polls the clipboard for copied links from a timer.
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
  // Lever no-compositing: a static page needs no GPU layers; the web process draws it in shared memory.
  if (levers.on(Lever::no_compositing)) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif
  return settings;
}

void paint_page_background(GtkWidget* window, WebKitWebView* view) {
  GdkRGBA colour;
  gdk_rgba_parse(&colour, kPageBackground);
  webkit_web_view_set_background_color(view, &colour);
  gtk_widget_add_css_class(window, kWindowClass);
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  const std::string rule = std::string("window.") + kWindowClass + " { background-color: " + kPageBackground + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), static_cast<gssize>(rule.size()));
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(window), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Shell*>(data)->page_loaded = true;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // Refused navigations fail too; only the entry document matters here.
  if (shell.page_loaded || uri == nullptr || std::string_view(uri) != kPageEntry) return FALSE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  shell.on_failure(std::string("the page could not be loaded: ") + (error != nullptr ? error->message : "unknown"));
  return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!shell.page_loaded) {
    shell.on_failure(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the web process ran out of memory"
                                                                        : "the web process ended unexpectedly");
    return;
  }
  // A crash later on would leave an empty window: bring the page back.
  shell.page_loaded = false;
  webkit_web_view_load_uri(view, std::string(kPageEntry).c_str());
}

// The view asks to be closed from inside WebKit (window.close(), or a
// WebDriver session ending): destroying it there would pull the view out
// from under the code that is still answering the request (WebKit's
// automation then writes its reply through freed memory). So the window
// goes once the main loop is back in charge.
void on_close(WebKitWebView* view, gpointer) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  if (root == nullptr) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer window) -> gboolean {
        gtk_window_destroy(GTK_WINDOW(window));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(root), g_object_unref);
}

}  // namespace

std::expected<void, std::string> open_main_window(GtkApplication* application, const ShellOptions& options,
                                                  StartupFailed on_failure) {
  g_autoptr(WebKitWebContext) context = webkit_web_context_new();
  register_page_scheme(context);
  if (options.automation) allow_automation(context);

  // Nothing of the web view's is kept between runs: no cookies, no caches on disk.
  g_autoptr(WebKitNetworkSession) session =
      options.automation ? ref_object(webkit_web_context_get_network_session_for_automation(context)).release()
                         : webkit_network_session_new_ephemeral();
  if (session == nullptr) return std::unexpected(std::string("no network session for the web view"));

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  const std::string bridge_key = new_bridge_key();
  add_page_scripts(content, bridge_key);
  GObjectPtr<WebKitSettings> settings = make_settings(options.levers);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                                            "user-content-manager", content, "settings", settings.get(),
                                            "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  if (view == nullptr) return std::unexpected(std::string("the web view could not be created"));
  g_object_ref_sink(view);
  GObjectPtr<WebKitWebView> view_owner(view);
  if (options.automation) set_automation_view(context, view);
  gtk_widget_set_size_request(GTK_WIDGET(view), kMinimumWidth, kMinimumHeight);

  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
  add_build_icons();
  gtk_window_set_default_icon_name(kApplicationId);
  gtk_window_set_icon_name(GTK_WINDOW(window), kApplicationId);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  paint_page_background(window, view);

  auto* shell = new Shell{.page_loaded = false, .on_failure = std::move(on_failure)};
  g_object_set_data_full(G_OBJECT(window), "tovira-shell", shell,
                         [](gpointer data) { delete static_cast<Shell*>(data); });

  AppHandle app(std::make_shared<PageEvents>(view));
  attach_bridge(content, view, GTK_WINDOW(window), app, bridge_key);
  attach_navigation_policy(view);
  attach_alerts(view, GTK_WINDOW(window));
  attach_close_guard(GTK_WINDOW(window), app);
  attach_notifications(application, GTK_WINDOW(window));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), shell);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), shell);
  g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);

  webkit_web_view_load_uri(view, std::string(kPageEntry).c_str());
  // While the web process loads the page: the page's first command waits
  // for the main loop, so it finds the history open.
  start_download_service(app);
  gtk_window_present(GTK_WINDOW(window));
  return {};
}

}  // namespace tovira::desktop
