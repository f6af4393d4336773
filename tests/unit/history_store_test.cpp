/*
 * Tests HistoryStore on in-memory and on-disk databases. It covers state changes checked against a
 * hand-written table, the fields written when an entry ends or resumes, newest-first paging with
 * literal search, queue positions, recovery of rows left by ended processes, the limits on
 * removal, persistence across opens, and the fallbacks for a damaged file or a folder that cannot
 * be made. The helpers add entries with fixed times and owner. They reach any state only through
 * legal changes via running, so each case starts from a row the store itself produced.
 */
#include "history/history_store.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tovira {
namespace {

namespace fs = std::filesystem;
using enum HistoryState;

// Makes a unique folder: mkdtemp fills in the XXXXXX of the pattern in place, and on failure path
// stays empty. The destructor removes the whole tree through the error_code overload, so a failed
// cleanup cannot throw from a destructor.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tovira-history-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Adds an entry with quality "best", options "{}" and a creation time of 1000 ms. A failure is
// only an expectation, and 0 is returned so the test goes on to report more.
std::int64_t add(HistoryStore& store, std::string link, std::string job = "1", std::int64_t owner = 42) {
  auto id = store.add({std::move(link), "best", "{}", std::move(job), owner, 1000});
  EXPECT_TRUE(id.has_value()) << id.error();
  return id.value_or(0);
}

// Every change made here uses at_ms 2000 and job id "2", and the result is whether the store
// accepted it. An error counts as a failed expectation and returns false.
bool change(HistoryStore& store, std::int64_t id, HistoryState to) {
  StateChange change;
  change.to = to;
  change.at_ms = 2000;
  change.job_id = "2";
  auto changed = store.change_state(id, change);
  EXPECT_TRUE(changed.has_value()) << changed.error();
  return changed.value_or(false);
}

// The legal way to an entry in each state.
std::int64_t entry_in(HistoryStore& store, HistoryState state) {
  // The state's name is put in the link so each entry made here has a distinct link.
  const std::int64_t id = add(store, std::string("https://v.example/") + std::string(state_name(state)));
  if (state == queued) return id;
  // Every state except queued is reached from running, so queued goes to running first and then,
  // unless running was asked for, on to the target.
  EXPECT_TRUE(change(store, id, running));
  if (state != running) {
    EXPECT_TRUE(change(store, id, state));
  }
  return id;
}

// Falls back to done when the entry is missing, after the expectation has already failed.
HistoryState state_of(HistoryStore& store, std::int64_t id) {
  auto entry = store.get(id);
  EXPECT_TRUE(entry.has_value() && entry->has_value());
  return entry && *entry ? (*entry)->state : done;
}

// Written out, not derived from the code: rows are the state an entry is
// in, columns the state asked for (queued running done failed cancelled
// interrupted).
constexpr bool kAllowed[6][6] = {
    /* queued      */ {false, true, false, true, true, true},
    /* running     */ {false, false, true, true, true, true},
    /* done        */ {false, false, false, false, false, false},
    /* failed      */ {true, false, false, false, false, false},
    /* cancelled   */ {true, false, false, false, false, false},
    /* interrupted */ {true, false, false, false, false, false},
};

// Checks all 36 pairs: the pure can_change rule and the store's change_state must both agree with
// the table, and a refused change must leave the state as it was. Each pair gets a fresh entry so
// earlier changes cannot leak in.
TEST(HistoryStore, ChangesOnlyAsTheTableOfTransitionsAllows) {
  auto store = HistoryStore::in_memory();
  for (HistoryState from : kHistoryStates) {
    for (HistoryState to : kHistoryStates) {
      SCOPED_TRACE(std::string(state_name(from)) + " -> " + std::string(state_name(to)));
      // The casts assume the enum's values follow the table's column order.
      const bool allowed = kAllowed[static_cast<int>(from)][static_cast<int>(to)];
      EXPECT_EQ(can_change(from, to), allowed);
      const std::int64_t id = entry_in(*store, from);
      EXPECT_EQ(change(*store, id, to), allowed);
      EXPECT_EQ(state_of(*store, id), allowed ? to : from);
    }
  }
  // No such entry: refused, nothing made.
  EXPECT_FALSE(change(*store, 99999, running));
  // Refusing must not create the row.
  EXPECT_EQ(store->get(99999).value(), std::nullopt);
}

// A failed end keeps the progress made, here 500 of 1000 bytes, beside its error, code and end
// time. A later requeue, run and done clear the error and write the output fields. The requeue's
// job id "77" survives the following running change, even though the helper passes "2" there.
TEST(HistoryStore, AnEndWritesItsFieldsAndAResumeClearsTheReason) {
  auto store = HistoryStore::in_memory();
  const std::int64_t id = add(*store, "https://v.example/a");
  ASSERT_TRUE(change(*store, id, running));
  ASSERT_TRUE(store->set_progress(id, 500, 1000).has_value());
  StateChange failed;
  failed.to = HistoryState::failed;
  failed.at_ms = 3000;
  failed.error = "Tải video không thành công hoặc đã bị hủy. HTTP Error 404";
  failed.error_code = "download_failed";
  ASSERT_TRUE(store->change_state(id, failed).value());
  auto entry = store->get(id).value().value();
  EXPECT_EQ(entry.error, failed.error);
  EXPECT_EQ(entry.error_code, "download_failed");
  EXPECT_EQ(entry.ended_ms, 3000);
  EXPECT_EQ(entry.downloaded_bytes, 500);

  StateChange again;
  again.to = HistoryState::queued;
  again.at_ms = 4000;
  again.job_id = "77";
  ASSERT_TRUE(store->change_state(id, again).value());
  ASSERT_TRUE(change(*store, id, running));
  StateChange done;
  done.to = HistoryState::done;
  done.at_ms = 5000;
  done.title = "clip [x].mp4";
  done.file_path = "/d/clip [x].mp4";
  done.size_bytes = 1000;
  ASSERT_TRUE(store->change_state(id, done).value());
  entry = store->get(id).value().value();
  EXPECT_EQ(entry.job_id, "77");
  EXPECT_EQ(entry.error, std::nullopt);
  EXPECT_EQ(entry.title, "clip [x].mp4");
  EXPECT_EQ(entry.file_path, "/d/clip [x].mp4");
  EXPECT_EQ(entry.size_bytes, 1000);
  EXPECT_EQ(entry.ended_ms, 5000);
}

TEST(HistoryStore, ListsNewestFirstAndSearchesTextLiterally) {
  auto store = HistoryStore::in_memory();
  // This adds 32 entries in total. Newest first, index 0 is 100Xydone, 1 is 100%_done and 2 is
  // clip29. Offset 30 leaves only clip1 and clip0.
  for (int n = 0; n < 30; ++n) add(*store, "https://v.example/clip" + std::to_string(n));
  add(*store, "https://v.example/100%_done");
  add(*store, "https://v.example/100Xydone");

  auto page = store->list(0, 10, "").value();
  EXPECT_EQ(page.total, 32);
  ASSERT_EQ(page.entries.size(), 10u);
  EXPECT_EQ(page.entries[0].link, "https://v.example/100Xydone");
  EXPECT_EQ(page.entries[2].link, "https://v.example/clip29");
  page = store->list(30, 10, "").value();
  ASSERT_EQ(page.entries.size(), 2u);
  EXPECT_EQ(page.entries[1].link, "https://v.example/clip0");

  // % and _ are the text's own, not patterns; ASCII case does not count.
  page = store->list(0, 10, "100%_").value();
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0].link, "https://v.example/100%_done");
  EXPECT_EQ(store->list(0, 10, "CLIP2").value().total, 11);  // clip2, clip20..29
  EXPECT_EQ(store->list(0, 10, "nothing").value().entries.size(), 0u);
}

TEST(HistoryStore, QueuePlacesFollowTheQueueAndSwaps) {
  auto store = HistoryStore::in_memory();
  // The entries are queued in order of adding, so a, b and c hold places 1, 2 and 3 before the
  // swap.
  const std::int64_t a = add(*store, "a"), b = add(*store, "b"), c = add(*store, "c");
  ASSERT_TRUE(store->swap_queue_places(c, b).has_value());
  auto position = [&](std::int64_t id) { return store->get(id).value().value().queue_position; };
  EXPECT_EQ(position(a), 1);
  EXPECT_EQ(position(c), 2);
  EXPECT_EQ(position(b), 3);
  // Leaving the queue clears a's place, and the ones behind move up, so c goes from 2 to 1.
  ASSERT_TRUE(change(*store, a, running));
  EXPECT_EQ(position(a), std::nullopt);
  EXPECT_EQ(position(c), 1);
}

TEST(HistoryStore, RecoversWhatEndedProcessesLeftAndKeepsLiveOnes) {
  auto store = HistoryStore::in_memory();
  // The owners are process ids. Here dead is not alive and live is another running process. The
  // test treats self as this process: its queued rows still come back as queued even though
  // alive(self) is true.
  const std::int64_t dead = 1001, live = 1002, self = 1003;
  const std::int64_t ran = add(*store, "ran", "1", dead);
  ASSERT_TRUE(change(*store, ran, running));
  const std::int64_t waited_second = add(*store, "second", "2", dead);
  const std::int64_t waited_first = add(*store, "first", "3", self);  // a past run that had our id
  // The swap puts "first" ahead of "second", and recover must return the queued rows in that queue
  // order.
  ASSERT_TRUE(store->swap_queue_places(waited_first, waited_second).has_value());
  const std::int64_t other = add(*store, "other", "4", live);
  const std::int64_t finished = entry_in(*store, done);

  auto alive = [&](std::int64_t pid) { return pid == live || pid == self; };
  // The running row of a dead owner becomes interrupted at 9000 ms. Rows owned by live are left
  // queued and not returned, and done rows are untouched.
  auto found = store->recover(alive, self, true, 9000).value();
  EXPECT_EQ(found.interrupted, std::vector<std::int64_t>{ran});
  ASSERT_EQ(found.queued.size(), 2u);
  EXPECT_EQ(found.queued[0].link, "first");
  EXPECT_EQ(found.queued[1].link, "second");
  EXPECT_EQ(state_of(*store, ran), interrupted);
  EXPECT_EQ(store->get(ran).value()->ended_ms, 9000);
  EXPECT_EQ(state_of(*store, other), queued);
  EXPECT_EQ(state_of(*store, finished), done);

  // Without a kept history, queued rows are not run again but interrupted.
  auto quiet = HistoryStore::in_memory();
  const std::int64_t left = add(*quiet, "left", "5", dead);
  // With false as the third argument, the dead owner's queued row is interrupted instead of
  // returned.
  found = quiet->recover(alive, self, false, 9000).value();
  EXPECT_TRUE(found.queued.empty());
  EXPECT_EQ(state_of(*quiet, left), interrupted);
}

TEST(HistoryStore, RemoveAndClearNeverTouchRunningOrQueuedEntries) {
  auto store = HistoryStore::in_memory();
  std::vector<std::int64_t> ids;
  // This makes one entry per state, six in all. Only the four ended ones are removed, leaving
  // queued and running.
  for (HistoryState state : kHistoryStates) ids.push_back(entry_in(*store, state));
  EXPECT_EQ(store->remove(ids).value(), 4);
  EXPECT_EQ(store->list(0, 100, "").value().total, 2);

  for (HistoryState state : kHistoryStates) entry_in(*store, state);
  // Of the four ended entries, clear(true) takes only the done one and clear(false) the other
  // three.
  EXPECT_EQ(store->clear(true).value(), 1);  // the done one
  EXPECT_EQ(store->clear(false).value(), 3);
  auto left = store->list(0, 100, "").value();
  // Two queued and two running entries are left, one of each from each round.
  ASSERT_EQ(left.total, 4);
  for (const auto& entry : left.entries) EXPECT_TRUE(entry.state == queued || entry.state == running);
}

TEST(HistoryStore, KeepsEntriesAcrossOpensOfTheFile) {
  TempDir dir;
  // The Tovira folder does not exist yet, so open must create it. After reopening, the file must
  // be readable and writable by its owner only.
  const fs::path file = dir.path / "Tovira" / "history.sqlite3";
  {
    auto opened = HistoryStore::open(file);
    EXPECT_EQ(opened.warning, std::nullopt);
    EXPECT_TRUE(opened.store->on_disk());
    add(*opened.store, "kept");
  }
  auto opened = HistoryStore::open(file);
  EXPECT_EQ(opened.warning, std::nullopt);
  auto page = opened.store->list(0, 10, "").value();
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0].link, "kept");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Two damaged contents are tried: plain text, and text behind a valid SQLite header. Each time the
// bytes must be kept unchanged in one file named with the prefix history.sqlite3.bad-, and a new
// on-disk store must hold only the entry added after.
TEST(HistoryStore, ADamagedFileIsSetAsideAndANewOneMade) {
  TempDir dir;
  const fs::path file = dir.path / "history.sqlite3";
  const std::string junk = "this is not a database, but it is the user's file\n";
  for (const std::string& bytes : {junk, std::string("SQLite format 3") + std::string(1, '\0') + junk}) {
    SCOPED_TRACE(bytes.substr(0, 6));
    // Each round starts in an empty folder so exactly one set-aside file can be found.
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    std::ofstream(file, std::ios::binary) << bytes;
    auto opened = HistoryStore::open(file);
    ASSERT_TRUE(opened.warning.has_value());
    EXPECT_NE(opened.warning->find("history.sqlite3.bad-"), std::string::npos) << *opened.warning;
    EXPECT_TRUE(opened.store->on_disk());
    add(*opened.store, "after");
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      if (entry.path().filename().string().starts_with("history.sqlite3.bad-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(aside[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), bytes);
    EXPECT_EQ(opened.store->list(0, 10, "").value().total, 1);
  }
}

TEST(HistoryStore, AFolderThatCannotBeMadeLeavesAnEmptyHistoryInMemory) {
  TempDir dir;
  // a-file is a regular file, so no folder can be made under it. Open must then warn and give an
  // in-memory store that still works for this run.
  std::ofstream(dir.path / "a-file") << "x";
  auto opened = HistoryStore::open(dir.path / "a-file" / "history.sqlite3");
  ASSERT_TRUE(opened.warning.has_value());
  EXPECT_NE(opened.warning->find("Không mở được lịch sử tải"), std::string::npos) << *opened.warning;
  EXPECT_FALSE(opened.store->on_disk());
  add(*opened.store, "this run only");
  EXPECT_EQ(opened.store->list(0, 10, "").value().total, 1);
}

}  // namespace
}  // namespace tovira
