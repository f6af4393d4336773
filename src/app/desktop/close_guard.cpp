#include "app/desktop/close_guard.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "core/texts.hpp"

// GtkMessageDialog is the message box of GTK 4.8; its successor arrived in 4.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tovira::desktop {
namespace {

constexpr const char* kTitle = "Tovira";
constexpr const char* kYes = texts::kYes;
constexpr const char* kNo = texts::kNo;
// A stopped job interrupts its tools and kills what is left after about
// three seconds; this leaves room for that and for its last event.
constexpr auto kStopWait = std::chrono::seconds(6);
constexpr unsigned kPollMs = 50;

struct CloseGuard {
  AppHandle app;
  bool asking = false;
  bool closing = false;
  std::chrono::steady_clock::time_point give_up{};
};

CloseGuard& guard_of(GtkWindow* window) {
  return *static_cast<CloseGuard*>(g_object_get_data(G_OBJECT(window), "tovira-close-guard"));
}

gboolean on_stop_poll(gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  CloseGuard& guard = guard_of(window);
  if (guard.app.running_job_count() > 0 && std::chrono::steady_clock::now() < guard.give_up) {
    return G_SOURCE_CONTINUE;
  }
  gtk_window_destroy(window);
  return G_SOURCE_REMOVE;
}

void stop_jobs_and_close(GtkWindow* window) {
  CloseGuard& guard = guard_of(window);
  guard.closing = true;
  guard.app.cancel_all_jobs();
  if (guard.app.running_job_count() == 0) {
    gtk_window_destroy(window);
    return;
  }
  // The user asked to quit: the window goes now, the program when its jobs
  // have ended or the wait is over.
  gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
  guard.give_up = std::chrono::steady_clock::now() + kStopWait;
  g_timeout_add_full(G_PRIORITY_DEFAULT, kPollMs, on_stop_poll, g_object_ref(window), g_object_unref);
}

void on_answer(GtkDialog* dialog, int response, gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  guard_of(window).asking = false;
  gtk_window_destroy(GTK_WINDOW(dialog));
  if (response == GTK_RESPONSE_YES) stop_jobs_and_close(window);
}

void ask(GtkWindow* window, std::size_t running) {
  const std::string question = texts::close_while_running(running);
  GtkWidget* box =
      gtk_message_dialog_new(window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_window_set_title(GTK_WINDOW(box), kTitle);
  gtk_dialog_add_button(GTK_DIALOG(box), kNo, GTK_RESPONSE_NO);
  gtk_dialog_add_button(GTK_DIALOG(box), kYes, GTK_RESPONSE_YES);
  // Enter or Escape keep the work: losing it takes a deliberate "Có".
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  g_signal_connect_data(
      box, "response", G_CALLBACK(on_answer), g_object_ref(window),
      [](gpointer data, GClosure*) { g_object_unref(data); }, G_CONNECT_DEFAULT);
  guard_of(window).asking = true;
  gtk_window_present(GTK_WINDOW(box));
}

gboolean on_close_request(GtkWindow* window, gpointer) {
  CloseGuard& guard = guard_of(window);
  if (guard.closing) return FALSE;
  if (guard.asking) return TRUE;
  const std::size_t running = guard.app.running_job_count();
  if (running == 0) return FALSE;
  ask(window, running);
  return TRUE;
}

}  // namespace

void attach_close_guard(GtkWindow* window, AppHandle app) {
  g_object_set_data_full(G_OBJECT(window), "tovira-close-guard", new CloseGuard{.app = std::move(app), .give_up = {}},
                         [](gpointer data) { delete static_cast<CloseGuard*>(data); });
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), nullptr);
}

}  // namespace tovira::desktop
