#include "core/group_stopper.hpp"

#include <thread>

#include "platform/platform.hpp"

namespace tovira {

GroupStopper::GroupStopper(platform::ProcessId leader, std::chrono::milliseconds grace)
    : leader_(leader), grace_(grace) {}

void GroupStopper::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || ended_) return;
    stopping_ = true;
    platform::signal_process_group(leader_, platform::StopSignal::interrupt);
  }
  try {
    std::thread([self = shared_from_this()] {
      std::unique_lock lock(self->mutex_);
      // Signalled under the lock: once ended_ is set the leader may be
      // reaped, and its id must not be signalled as a group any more.
      if (!self->ended_signal_.wait_for(lock, self->grace_, [&] { return self->ended_; })) {
        platform::signal_process_group(self->leader_, platform::StopSignal::kill);
      }
    }).detach();
  } catch (...) {
    // No thread for the grace: kill at once rather than never.
    std::lock_guard lock(mutex_);
    if (!ended_) platform::signal_process_group(leader_, platform::StopSignal::kill);
  }
}

void GroupStopper::leader_ended() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  // The group's id stays reserved while any member lives, so this reaches
  // only what the job started.
  if (stopping_) platform::signal_process_group(leader_, platform::StopSignal::kill);
  ended_signal_.notify_all();
}

}  // namespace tovira
