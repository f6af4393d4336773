// Keeps the events a target's code emits, to check them afterwards.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"

namespace tovira::fuzz {

class RecordingSink : public EventSink {
 public:
  void deliver(std::string name, std::string payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::move(name), std::move(payload));
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

}  // namespace tovira::fuzz
