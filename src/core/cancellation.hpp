// A request to stop a running job, made from any thread. The job says how
// it stops (usually: interrupt its child) once it has something to stop; a
// request that came earlier takes effect at that moment.
#pragma once

#include <functional>
#include <mutex>

namespace tovira {

class Cancellation {
 public:
  bool requested() const;
  // Runs stop at once when a stop was already requested, else on request.
  // Replaces an earlier stopper.
  void on_request(std::function<void()> stop);
  // Drops the stopper; after it returns, no stopper runs any more (so a
  // reaped child's id is never signalled).
  void clear();
  // The first call runs the stopper (if any); later calls do nothing.
  void request();

 private:
  mutable std::mutex mutex_;
  bool requested_ = false;
  std::function<void()> stop_;
};

}  // namespace tovira
