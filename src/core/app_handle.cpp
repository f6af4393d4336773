/*
 * Holds the one State that every copy of an AppHandle, every Activity and every JobTicket share
 * through a shared_ptr, so it lives until the last of them goes. Events pass a name check and then
 * go to the sink. Each Activity adds one to a counter while it lives, and wait_idle sleeps until
 * that counter is back to zero. Each JobTicket keeps one entry in the job list: the entry is found
 * by kind and id for cancelling, and removed by its own cancellation pointer. The counter and the
 * list each have their own mutex.
 */
#include "core/app_handle.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tovira {

struct AppHandle::State {
  std::shared_ptr<EventSink> sink;
  std::mutex mutex;
  std::condition_variable idle;
  // Number of live Activity objects. It is changed and read only under mutex, and idle is notified
  // when it falls to zero.
  long active = 0;

  struct Job {
    std::string kind;
    std::string id;
    // Shared with the JobTicket; the pointer's identity is what finds this entry again on removal.
    std::shared_ptr<Cancellation> cancellation;
  };
  std::mutex jobs_mutex;
  std::vector<Job> jobs;  // few at a time: a list is enough
};

namespace {

// A table, as every event (one per progress line of a download) is checked.
constexpr std::array<bool, 256> kEventNameChars = [] {
  // Indexed by the byte as unsigned char, so every byte from 128 up stays false.
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
  }
  return table;
}();

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  bool ok = true;
  // Any bad byte clears ok: "dl/1:progress" passes, "a b" fails on the space.
  for (char c : name) ok &= kEventNameChars[static_cast<unsigned char>(c)];
  return ok;
}

void append_event(std::string& out, std::string_view name, std::string_view payload_json) {
  // The payload is appended as given, unchecked, so it must already be compact JSON; only the name
  // is escaped as a string.
  JsonWriter(out).begin_object().key<"event">().string(name).key<"payload">().encoded(payload_json).end_object();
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
  // Checked after the name, so a bad name is reported even when there is no sink.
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

// This object's own count is released first; the moved-from object is left with no state, so its
// release does nothing.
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
  // Cleared after the decrement so that a second release, from the destructor after a move,
  // returns early.
  state_.reset();
}

AppHandle::JobTicket AppHandle::register_job(std::string kind, std::string id) const {
  auto cancellation = std::make_shared<Cancellation>();
  std::lock_guard lock(state_->jobs_mutex);
  // Kind and id are not checked for duplicates; cancel_job then reaches only the first match.
  state_->jobs.push_back({std::move(kind), std::move(id), cancellation});
  return JobTicket(state_, std::move(cancellation));
}

bool AppHandle::cancel_job(std::string_view kind, std::string_view id) const {
  std::shared_ptr<Cancellation> found;
  {
    std::lock_guard lock(state_->jobs_mutex);
    auto it =
        std::ranges::find_if(state_->jobs, [&](const State::Job& job) { return job.kind == kind && job.id == id; });
    if (it == state_->jobs.end()) return false;
    found = it->cancellation;
  }
  // Outside the list's lock: the stopper signals a child and may take time.
  found->request();
  return true;
}

std::size_t AppHandle::running_job_count() const {
  std::lock_guard lock(state_->jobs_mutex);
  return state_->jobs.size();
}

std::size_t AppHandle::cancel_all_jobs() const {
  std::vector<std::shared_ptr<Cancellation>> all;
  {
    std::lock_guard lock(state_->jobs_mutex);
    for (const auto& job : state_->jobs) all.push_back(job.cancellation);
  }
  // The count includes jobs already asked to stop, for which request does nothing.
  for (const auto& cancellation : all) cancellation->request();
  return all.size();
}

AppHandle::JobTicket::JobTicket(std::shared_ptr<State> state, std::shared_ptr<Cancellation> cancellation)
    : state_(std::move(state)), cancellation_(std::move(cancellation)) {}

AppHandle::JobTicket& AppHandle::JobTicket::operator=(JobTicket&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    cancellation_ = std::move(other.cancellation_);
  }
  return *this;
}

AppHandle::JobTicket::~JobTicket() { release(); }

void AppHandle::JobTicket::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->jobs_mutex);
    // Matched by cancellation pointer, so only this ticket's entry goes, even when two jobs share
    // a kind and id.
    std::erase_if(state_->jobs, [&](const State::Job& job) { return job.cancellation == cancellation_; });
  }
  state_.reset();
}

}  // namespace tovira
