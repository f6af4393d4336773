#include "app/desktop/notifications.hpp"

#include <string>

#include "app/args.hpp"
#include "app/desktop/glib_ptr.hpp"

namespace tovira::desktop {
namespace {

constexpr const char* kPresentAction = "present-window";
constexpr const char* kPresentDetailed = "app.present-window";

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
  if (application == nullptr || !g_application_get_is_registered(application) ||
      g_application_get_dbus_connection(application) == nullptr) {
    return Json(nullptr);
  }
  g_autoptr(GNotification) notification = g_notification_new(title->c_str());
  g_notification_set_body(notification, body->c_str());
  g_notification_set_default_action(notification, kPresentDetailed);
  // Sent asynchronously; a missing service only fails on the bus.
  g_application_send_notification(application, nullptr, notification);
  return Json(nullptr);
}

}  // namespace tovira::desktop
