#include "app/desktop/notifications.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "app/args.hpp"
#include "app/desktop/glib_ptr.hpp"

namespace tovira::desktop {
namespace {

constexpr const char* kPresentAction = "present-window";
constexpr const char* kPresentDetailed = "app.present-window";

// GLib sends through GTK's own service when one runs (it shows the body as
// text) and else through the freedesktop one, which may read the body as
// markup: there, a video's title with tags in it would become markup unless
// it is escaped. GLib makes its choice once; so does this.
bool body_read_as_markup(GDBusConnection* bus) {
  static std::optional<bool> markup;
  if (markup) return *markup;
  const char* chosen = g_getenv("GNOTIFICATION_BACKEND");
  if (chosen != nullptr && *chosen != '\0') {
    markup = std::string_view(chosen) == "freedesktop";
    return *markup;
  }
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.gtk.Notifications"), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean gtk_service = FALSE;
  if (reply != nullptr) g_variant_get(reply, "(b)", &gtk_service);
  markup = gtk_service == FALSE;
  return *markup;
}

void on_present(GSimpleAction*, GVariant*, gpointer data) {
  g_autoptr(GtkWindow) window = static_cast<GtkWindow*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  if (window != nullptr) gtk_window_present(window);
}

}  // namespace

void attach_notifications(GtkApplication* application, GtkWindow* window) {
  g_autoptr(GSimpleAction) action = g_simple_action_new(kPresentAction, nullptr);
  auto* target = new GWeakRef;
  g_weak_ref_init(target, window);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(on_present), target,
      [](gpointer data, GClosure*) {
        auto* ref = static_cast<GWeakRef*>(data);
        g_weak_ref_clear(ref);
        delete ref;
      },
      G_CONNECT_DEFAULT);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
}

Outcome run_notify(GtkWindow* window, const Json& json) {
  Args args("notify", json);
  auto title = args.string("title");
  if (!title) return std::unexpected(std::move(title.error()));
  auto body = args.string("body");
  if (!body) return std::unexpected(std::move(body.error()));

  // The user is looking at the page, which already shows the end.
  if (window == nullptr || gtk_window_is_active(window)) return Json(nullptr);
  GApplication* application = G_APPLICATION(gtk_window_get_application(window));
  // No session bus, no notification service to reach: nothing to do.
  GDBusConnection* bus = application != nullptr && g_application_get_is_registered(application)
                             ? g_application_get_dbus_connection(application)
                             : nullptr;
  if (bus == nullptr) return Json(nullptr);
  g_autoptr(GNotification) notification = g_notification_new(title->c_str());
  if (body_read_as_markup(bus)) {
    GCharPtr escaped(g_markup_escape_text(body->c_str(), -1));
    g_notification_set_body(notification, escaped.get());
  } else {
    g_notification_set_body(notification, body->c_str());
  }
  g_notification_set_default_action(notification, kPresentDetailed);
  // Sent asynchronously; a missing service only fails on the bus.
  g_application_send_notification(application, nullptr, notification);
  return Json(nullptr);
}

}  // namespace tovira::desktop
