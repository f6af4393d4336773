#include "app/desktop/events.hpp"

#include <mutex>

#include "core/app_handle.hpp"

namespace tovira::desktop {

struct PageEvents::Queue {
  std::mutex mutex;
  std::string pending;  // a JSON array under construction: "[{…},{…}" without the "]"
  bool flush_scheduled = false;
  GWeakRef view;

  explicit Queue(WebKitWebView* web_view) { g_weak_ref_init(&view, web_view); }
  ~Queue() { g_weak_ref_clear(&view); }
};

namespace {

// The bridge script defines this function; the batch arrives as one string
// argument and is parsed there, so no event text ever becomes script.
constexpr const char* kDeliverBody = "window.__toviraDeliver(batch);";

}  // namespace

PageEvents::PageEvents(WebKitWebView* view) : queue_(std::make_shared<Queue>(view)) {}

PageEvents::~PageEvents() = default;

void PageEvents::deliver(std::string name, std::string payload_json) {
  std::lock_guard lock(queue_->mutex);
  queue_->pending += queue_->pending.empty() ? "[" : ",";
  append_event(queue_->pending, name, payload_json);
  if (queue_->flush_scheduled) return;
  queue_->flush_scheduled = true;
  // Always deferred, even on the main thread, so that events emitted in one
  // go travel in one batch.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& queue = **static_cast<std::shared_ptr<Queue>*>(data);
        std::string batch;
        {
          std::lock_guard flush_lock(queue.mutex);
          batch.swap(queue.pending);
          queue.flush_scheduled = false;
        }
        batch += "]";
        // GVariant strings must be UTF-8; payloads are made so by the core,
        // but a sink cannot crash on a stray byte.
        if (!g_utf8_validate(batch.data(), static_cast<gssize>(batch.size()), nullptr)) {
          g_autofree char* valid = g_utf8_make_valid(batch.data(), static_cast<gssize>(batch.size()));
          batch = valid;
        }
        g_autoptr(WebKitWebView) view = static_cast<WebKitWebView*>(g_weak_ref_get(&queue.view));
        if (view == nullptr) return G_SOURCE_REMOVE;
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "batch", g_variant_new_string(batch.c_str()));
        webkit_web_view_call_async_javascript_function(view, kDeliverBody, -1, g_variant_builder_end(&arguments),
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Queue>(queue_), [](gpointer data) { delete static_cast<std::shared_ptr<Queue>*>(data); });
}

}  // namespace tovira::desktop
