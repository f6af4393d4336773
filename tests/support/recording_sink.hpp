// An event sink that keeps every event it is given, for tests.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"

namespace tovira::test_support {

class RecordingSink : public EventSink {
 public:
  void deliver(std::string name, std::string payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::move(name), std::move(payload));
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

}  // namespace tovira::test_support
