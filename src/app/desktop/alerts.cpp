#include "app/desktop/alerts.hpp"

#include "core/texts.hpp"

// GtkMessageDialog is the message box of GTK 4.8; its successor arrived in 4.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tovira::desktop {
namespace {

constexpr const char* kTitle = "Tovira";
constexpr const char* kCloseLabel = texts::kAlertClose;

void on_response(GtkDialog* dialog, int, gpointer data) {
  auto* script_dialog = static_cast<WebKitScriptDialog*>(data);
  // The page's script waits in alert() until the box is closed.
  webkit_script_dialog_close(script_dialog);
  webkit_script_dialog_unref(script_dialog);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script_dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(script_dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  auto* parent = static_cast<GtkWindow*>(data);
  // The message is shown as plain text ("%s", no markup): it can carry
  // error texts with file names in them.
  GtkWidget* box =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(script_dialog));
  gtk_window_set_title(GTK_WINDOW(box), kTitle);
  gtk_dialog_add_button(GTK_DIALOG(box), kCloseLabel, GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
  g_signal_connect(box, "response", G_CALLBACK(on_response), webkit_script_dialog_ref(script_dialog));
  gtk_window_present(GTK_WINDOW(box));
  return TRUE;
}

}  // namespace

void attach_alerts(WebKitWebView* view, GtkWindow* parent) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), parent);
}

}  // namespace tovira::desktop
