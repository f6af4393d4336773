// The shareable handle through which commands and jobs send events to the
// page, and through which a front end learns when all work has finished.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/cancellation.hpp"
#include "core/json.hpp"

namespace tovira {

// Delivers one event to the front end. Called from any thread; an
// implementation must keep the events of one thread in order.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver(std::string name, std::string payload_json) = 0;
};

// Letters, digits and - / : _ only.
bool is_valid_event_name(std::string_view name);

// The one form in which front ends pass an event on, appended to `out`:
// {"event":NAME,"payload":PAYLOAD}, the payload being compact JSON.
void append_event(std::string& out, std::string_view name, std::string_view payload_json);

class AppHandle {
 public:
  class Activity;
  class JobTicket;

  explicit AppHandle(std::shared_ptr<EventSink> sink);

  // Serialises the payload compactly and hands it to the sink.
  std::expected<void, std::string> emit(std::string_view name, const Json& payload) const;
  // For payloads already written as compact JSON (hot paths that skip the
  // Json tree).
  std::expected<void, std::string> emit_encoded(std::string_view name, std::string payload_json) const;

  // Work that may still reply or emit holds an Activity for its whole life,
  // so a front end can wait until nothing more can come (see wait_idle).
  Activity begin_activity() const;
  void wait_idle() const;

  // Running jobs that can be stopped, by kind ("download", "studio") and
  // identifier. A job registers for as long as it runs (the ticket's life).
  JobTicket register_job(std::string kind, std::string id) const;
  // Asks the job to stop; false when no such job is running.
  bool cancel_job(std::string_view kind, std::string_view id) const;
  std::size_t running_job_count() const;
  // Asks every running job to stop; returns how many were asked.
  std::size_t cancel_all_jobs() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class AppHandle::Activity {
 public:
  Activity() = default;
  explicit Activity(std::shared_ptr<State> state);
  Activity(Activity&& other) noexcept = default;
  Activity& operator=(Activity&& other) noexcept;
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;
  ~Activity();

 private:
  void release();
  std::shared_ptr<State> state_;
};

class AppHandle::JobTicket {
 public:
  JobTicket() = default;
  JobTicket(std::shared_ptr<State> state, std::shared_ptr<Cancellation> cancellation);
  JobTicket(JobTicket&& other) noexcept = default;
  JobTicket& operator=(JobTicket&& other) noexcept;
  JobTicket(const JobTicket&) = delete;
  JobTicket& operator=(const JobTicket&) = delete;
  ~JobTicket();

  Cancellation& cancellation() { return *cancellation_; }

 private:
  void release();
  std::shared_ptr<State> state_;
  std::shared_ptr<Cancellation> cancellation_;
};

}  // namespace tovira
