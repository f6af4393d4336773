#include "core/app_handle.hpp"

#include <condition_variable>
#include <mutex>

namespace tovira {

struct AppHandle::State {
  std::shared_ptr<EventSink> sink;
  std::mutex mutex;
  std::condition_variable idle;
  long active = 0;
};

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

AppHandle::AppHandle(std::shared_ptr<EventSink> sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

std::expected<void, std::string> AppHandle::emit(std::string_view name, const Json& payload) const {
  return emit_encoded(name, to_compact(payload));
}

std::expected<void, std::string> AppHandle::emit_encoded(std::string_view name, std::string payload_json) const {
  if (!is_valid_event_name(name)) {
    return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  if (!state_->sink) return std::unexpected("no event channel");
  state_->sink->deliver(std::string(name), std::move(payload_json));
  return {};
}

AppHandle::Activity AppHandle::begin_activity() const { return Activity(state_); }

void AppHandle::wait_idle() const {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->active == 0; });
}

AppHandle::Activity::Activity(std::shared_ptr<State> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->active;
}

AppHandle::Activity& AppHandle::Activity::operator=(Activity&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

AppHandle::Activity::~Activity() { release(); }

void AppHandle::Activity::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (--state_->active == 0) state_->idle.notify_all();
  }
  state_.reset();
}

}  // namespace tovira
