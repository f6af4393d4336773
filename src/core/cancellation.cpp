#include "core/cancellation.hpp"

namespace tovira {

bool Cancellation::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

// The stopper runs under the lock so that clear() cannot return while it is
// still signalling a child that the job is about to reap.
void Cancellation::on_request(std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  stop_ = std::move(stop);
  if (requested_ && stop_) stop_();
}

void Cancellation::clear() {
  std::lock_guard lock(mutex_);
  stop_ = nullptr;
}

void Cancellation::request() {
  std::lock_guard lock(mutex_);
  if (requested_) return;
  requested_ = true;
  if (stop_) stop_();
}

}  // namespace tovira
