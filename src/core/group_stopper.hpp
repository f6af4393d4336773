// Stops a child started in a process group of its own, with everything it
// started: an interrupt first, so that it can stop its own children (yt-dlp
// stops the ffmpeg it runs), then a kill of whatever is left after a grace.
// Shared between the job and the thread that asks it to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/platform.hpp"

namespace tovira {

inline constexpr std::chrono::milliseconds kStopGrace{3000};

class GroupStopper : public std::enable_shared_from_this<GroupStopper> {
 public:
  explicit GroupStopper(platform::ProcessId leader, std::chrono::milliseconds grace = kStopGrace);

  // Interrupts the group and arms the kill; later calls do nothing.
  void stop();
  // The leader was reaped: the armed kill is dropped, and the group is
  // killed once more if a stop was asked for (children that outlived it).
  void leader_ended();

 private:
  platform::ProcessId leader_;
  std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable ended_signal_;
  bool stopping_ = false;
  bool ended_ = false;
};

}  // namespace tovira
