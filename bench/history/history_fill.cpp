// Fills a history file with N downloads through the store, each one queued,
// running and then done (or failed), timing every change of state and then
// the first page of the listing; prints the figures as one JSON object.
//   tovira-bench-history FILE N
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "history/history_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock interval to microseconds as a fractional double, so sub-microsecond
// store calls do not round to zero.
double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

tovira::Json summary(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  // Takes the sample at index floor(q * (size - 1)) of the sorted copy: with 20 samples, the
  // median is index 9 (0.5 * 19 = 9.5) and p95 is index 18 (0.95 * 19 = 18.05).
  auto at = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
  return tovira::Json{{"median_us", at(0.5)}, {"p95_us", at(0.95)}, {"max_us", samples.back()}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE N\n", argv[0]);
    return 2;
  }
  // atoi gives 0 for text that is not a number, so N is never checked here.
  const int count = std::atoi(argv[2]);
  auto opened = tovira::HistoryStore::open(argv[1]);
  // Refuses a store that only works in memory as well as one that warned; in the first case the
  // printed reason is empty.
  if (opened.warning || !opened.store->on_disk()) {
    std::fprintf(stderr, "the history did not open: %s\n", opened.warning.value_or("").c_str());
    return 1;
  }
  auto& store = *opened.store;
  std::vector<double> adds, starts, ends;
  for (int n = 0; n < count; ++n) {
    const std::string link = "https://media.example/watch?v=clip" + std::to_string(n);
    auto t0 = Clock::now();
    // Every fifth entry (n = 0, 5, 10, …) asks for audio_mp3 and the rest ask for best.
    auto id = store.add({link, n % 5 ? "best" : "audio_mp3", R"({"downloadDir":"/home/user/Downloads/Tovira"})",
                         std::to_string(1700000000000 + n), 1, 1700000000000 + n});
    auto t1 = Clock::now();
    if (!id) return std::fprintf(stderr, "add: %s\n", id.error().c_str()), 1;
    tovira::StateChange running;
    running.to = tovira::HistoryState::running;
    running.at_ms = 1700000000000 + n;
    running.owner_pid = 1;
    // value_or(false) treats an error and a refused change alike, ending the run with exit code 1.
    if (!store.change_state(*id, running).value_or(false)) return std::fprintf(stderr, "running\n"), 1;
    auto t2 = Clock::now();
    tovira::StateChange end;
    end.at_ms = 1700000001000 + n;
    // Every tenth entry (n = 0, 10, 20, …) ends failed and the others end done, so both final
    // transitions are timed.
    if (n % 10 == 0) {
      end.to = tovira::HistoryState::failed;
      end.error = "Tải video không thành công hoặc đã bị hủy. HTTP Error 404: Not Found";
      end.error_code = "download_failed";
    } else {
      end.to = tovira::HistoryState::done;
      end.title = "Clip number " + std::to_string(n) + " [clip" + std::to_string(n) + "].mp4";
      end.file_path = "/home/user/Downloads/Tovira/" + *end.title;
      end.size_bytes = 1000000 + n;
    }
    if (!store.change_state(*id, end).value_or(false)) return std::fprintf(stderr, "end\n"), 1;
    auto t3 = Clock::now();
    // The samples are pushed only after all three steps succeed, so the three vectors always have
    // the same length.
    adds.push_back(micros(t1 - t0));
    starts.push_back(micros(t2 - t1));
    ends.push_back(micros(t3 - t2));
  }
  std::vector<double> lists, searches;
  for (int n = 0; n < 50; ++n) {
    auto t0 = Clock::now();
    auto page = store.list(0, 100, "");
    auto t1 = Clock::now();
    auto found = store.list(0, 100, "clip12");
    auto t2 = Clock::now();
    // The unfiltered page must hold exactly 100 entries or the run stops; the search's result is
    // only required to succeed.
    if (!page || page->entries.size() != 100 || !found) return std::fprintf(stderr, "list\n"), 1;
    lists.push_back(micros(t1 - t0));
    searches.push_back(micros(t2 - t1));
  }
  tovira::Json out{{"entries", count},
                   {"add", summary(adds)},
                   {"to_running", summary(starts)},
                   {"to_done_or_failed", summary(ends)},
                   {"list_100", summary(lists)},
                   {"search_100", summary(searches)}};
  // Prints all the figures as one compact JSON line.
  std::printf("%s\n", tovira::to_compact(out).c_str());
  return 0;
}
