// The event channel to the page. Events come from any thread; they are
// queued and handed to the page in batches from the main loop, one script
// call per batch with the events as data, all of them and in order.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "core/app_handle.hpp"

namespace tovira::desktop {

class PageEvents final : public EventSink {
 public:
  // Holds the view weakly: events for a view that is gone are dropped.
  explicit PageEvents(WebKitWebView* view);
  ~PageEvents() override;

  void deliver(std::string name, std::string payload_json) override;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace tovira::desktop
