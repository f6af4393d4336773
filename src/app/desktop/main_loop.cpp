/*
 * Queues a closure on the default main context: the std::function is moved to the heap, run by
 * GLib's invoke callback, and deleted by the destroy notify.
 */
#include "app/desktop/main_loop.hpp"

#include <glib.h>

#include "core/log.hpp"
namespace tovira::desktop {

void run_on_main_loop(std::function<void()> work) {
  auto* owned = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // An exception is logged and swallowed, and the source is removed either way, so each work
        // runs at most once.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
          // Nothing may unwind into GLib.
          log(LogLevel::error, "work on the main loop ended by an exception: {}", current_exception_text());
        }
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tovira::desktop
