#include "app/desktop/automation.hpp"

namespace tovira::desktop {
namespace {

constexpr const char* kViewKey = "tovira-automation-view";

// Owned by the context; the view may go first.
struct ViewSlot {
  GWeakRef view;
  ViewSlot() { g_weak_ref_init(&view, nullptr); }
  ViewSlot(const ViewSlot&) = delete;
  ViewSlot& operator=(const ViewSlot&) = delete;
  ~ViewSlot() { g_weak_ref_clear(&view); }
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The driver's first browsing context is the program's window; there is
  // never a second one. The window keeps the view alive; the signal does not
  // take a reference.
  g_autoptr(WebKitWebView) view = static_cast<WebKitWebView*>(g_weak_ref_get(&static_cast<ViewSlot*>(data)->view));
  return view;
}

void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationName);
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view),
                   g_object_get_data(G_OBJECT(context), kViewKey));
}

}  // namespace

void allow_automation(WebKitWebContext* context) {
  g_object_set_data_full(G_OBJECT(context), kViewKey, new ViewSlot(),
                         [](gpointer slot) { delete static_cast<ViewSlot*>(slot); });
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
}

void set_automation_view(WebKitWebContext* context, WebKitWebView* view) {
  auto* slot = static_cast<ViewSlot*>(g_object_get_data(G_OBJECT(context), kViewKey));
  if (slot != nullptr) g_weak_ref_set(&slot->view, view);
}

}  // namespace tovira::desktop
