/*
 * Keeps the download history in one SQLite database. open_database brings a file or in-memory
 * database to the current schema and prepares every statement once into an Impl;
 * HistoryStore::open decides what happens when that fails, either falling back to memory or moving
 * a damaged file aside and starting a fresh one. Each public method takes the store's mutex, binds
 * parameters to one prepared statement and runs it. Work that touches several rows runs inside an
 * Impl::Transaction, which rolls back unless commit() succeeds. State changes are guarded in SQL
 * by a list of allowed source states, so a row moves only along permitted transitions.
 */
#include "history/history_store.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <ctime>
#include <fstream>

#include "history/sqlite.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using sqlite::Statement;
using sqlite::Use;

// Each step takes the schema from the version before it to its own number
// (PRAGMA user_version); a database is migrated step by step at open, each
// step in one transaction. Steps are only ever appended.
constexpr std::array<std::string_view, 1> kMigrations{
    R"sql(
CREATE TABLE downloads (
  id INTEGER PRIMARY KEY,
  link TEXT NOT NULL,
  quality TEXT NOT NULL,
  options TEXT NOT NULL DEFAULT '{}',
  title TEXT,
  state TEXT NOT NULL
    CHECK (state IN ('queued', 'running', 'done', 'failed', 'cancelled', 'interrupted')),
  job_id TEXT,
  owner_pid INTEGER,
  queue_order INTEGER,
  file_path TEXT,
  size_bytes INTEGER,
  downloaded_bytes INTEGER,
  total_bytes INTEGER,
  error TEXT,
  error_code TEXT,
  created_ms INTEGER NOT NULL,
  started_ms INTEGER,
  ended_ms INTEGER
) STRICT;
CREATE INDEX downloads_by_state ON downloads (state, queue_order);
CREATE INDEX downloads_by_queue_order ON downloads (queue_order);
)sql",
};
// Equals the number of migration steps, so appending a step raises it. A database whose
// user_version is above this number is refused at open as newer.
constexpr int kSchemaVersion = static_cast<int>(kMigrations.size());

// The columns of an entry, in the order read_entry reads them.
#define ENTRY_COLUMNS                                                                                  \
  "d.id, d.job_id, d.link, d.quality, d.options, d.title, d.state, d.file_path, d.size_bytes, "        \
  "d.downloaded_bytes, d.total_bytes, d.error, d.error_code, d.created_ms, d.started_ms, d.ended_ms, " \
  "CASE WHEN d.state = 'queued' THEN (SELECT COUNT(*) FROM downloads q WHERE q.state = 'queued' AND "  \
  "q.queue_order <= d.queue_order) END "
// ?1 is either NULL, which matches every row, or a pattern from like_pattern whose backslashes
// escape %, _ and \. SQLite's LIKE folds only ASCII letters by default, which is where the
// search's case rule comes from.
#define MATCHES_SEARCH "(?1 IS NULL OR d.title LIKE ?1 ESCAPE '\\' OR d.link LIKE ?1 ESCAPE '\\')"

// queue_order is one more than the largest value over rows of every state, so a new entry goes to
// the back of the queue; on an empty table it gets 1. Every insert starts as 'queued'.
constexpr std::string_view kInsert =
    "INSERT INTO downloads (link, quality, options, state, job_id, owner_pid, queue_order, created_ms) "
    "VALUES (?1, ?2, ?3, 'queued', ?4, ?5, (SELECT IFNULL(MAX(queue_order), 0) + 1 FROM downloads), ?6)";
// Each change names the states it may come from (?N, ",a,b,"), so a row
// changes only as the table of changes allows, in one statement.
constexpr std::string_view kToRunning =
    "UPDATE downloads SET state = 'running', started_ms = ?2, owner_pid = ?3, ended_ms = NULL "
    "WHERE id = ?1 AND instr(?4, ',' || state || ',') > 0";
// IFNULL keeps an existing title when ?4 is NULL, while file_path, size and the error fields are
// overwritten even with NULL. owner_pid is cleared because an ended row belongs to no process.
constexpr std::string_view kToEnded =
    "UPDATE downloads SET state = ?2, ended_ms = ?3, title = IFNULL(?4, title), file_path = ?5, size_bytes = ?6, "
    "error = ?7, error_code = ?8, owner_pid = NULL WHERE id = ?1 AND instr(?9, ',' || state || ',') > 0";
// Requeueing sends the row to the back with a new largest queue_order and clears the error and
// timestamps of its previous run.
constexpr std::string_view kToQueued =
    "UPDATE downloads SET state = 'queued', job_id = ?2, owner_pid = ?3, "
    "queue_order = (SELECT IFNULL(MAX(queue_order), 0) + 1 FROM downloads), "
    "error = NULL, error_code = NULL, started_ms = NULL, ended_ms = NULL "
    "WHERE id = ?1 AND instr(?4, ',' || state || ',') > 0";
// For a row that is not running, or an unknown id, the update changes nothing and is still not an
// error.
constexpr std::string_view kProgress =
    "UPDATE downloads SET downloaded_bytes = ?2, total_bytes = ?3 WHERE id = ?1 AND state = 'running'";
// Only queued rows are touched; any other state leaves the row as it is.
constexpr std::string_view kSetJob =
    "UPDATE downloads SET job_id = ?2, owner_pid = ?3 WHERE id = ?1 AND state = 'queued'";
// Yields no row when the entry is not queued, which swap_queue_places reads as nothing to swap.
constexpr std::string_view kQueueOrder = "SELECT queue_order FROM downloads WHERE id = ?1 AND state = 'queued'";
// Not limited by state, because swap_queue_places calls it only after reading both rows as queued
// inside the same write transaction.
constexpr std::string_view kSetQueueOrder = "UPDATE downloads SET queue_order = ?2 WHERE id = ?1";
// Newest first by id, with ?2 and ?3 paging through the result. In SQLite a negative LIMIT means
// no upper bound.
constexpr std::string_view kList =
    "SELECT " ENTRY_COLUMNS "FROM downloads d WHERE " MATCHES_SEARCH " ORDER BY d.id DESC LIMIT ?2 OFFSET ?3";
// list uses this unfiltered count when there is no search text.
constexpr std::string_view kCountAll = "SELECT COUNT(*) FROM downloads";
constexpr std::string_view kCountMatching = "SELECT COUNT(*) FROM downloads d WHERE " MATCHES_SEARCH;
constexpr std::string_view kGet = "SELECT " ENTRY_COLUMNS "FROM downloads d WHERE d.id = ?1";
// Queued and running rows are never deleted, so such an id adds zero to the count that remove
// returns.
constexpr std::string_view kRemove = "DELETE FROM downloads WHERE id = ?1 AND state NOT IN ('queued', 'running')";
// With ?1 at 0 every ended row goes; with 1 only the done ones go. Queued and running rows stay
// either way.
constexpr std::string_view kClear =
    "DELETE FROM downloads WHERE state NOT IN ('queued', 'running') AND (?1 = 0 OR state = 'done')";
// Returns rows some process may still own, in queue order with id breaking ties, so recover takes
// queued rows over in the order they would have run.
constexpr std::string_view kLeftovers =
    "SELECT id, state, owner_pid FROM downloads WHERE state IN ('queued', 'running') ORDER BY queue_order, id";
// Moves ownership only; the row's job_id and queue place stay as they were.
constexpr std::string_view kTakeQueued = "UPDATE downloads SET owner_pid = ?2 WHERE id = ?1 AND state = 'queued'";

#undef ENTRY_COLUMNS
#undef MATCHES_SEARCH

std::string reason_of(const sqlite::Error& error) { return error.text; }

// LIKE's own characters in the searched text match only themselves.
std::string like_pattern(std::string_view search) {
  // The pattern is wrapped in % on both sides so the text matches anywhere. For example, 50%_off
  // becomes %50\%\_off%.
  std::string pattern = "%";
  for (char c : search) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

// Reads columns by position, so these indices must follow ENTRY_COLUMNS exactly; adding a column
// means changing both.
HistoryEntry read_entry(const Statement& row) {
  HistoryEntry entry;
  entry.id = row.integer(0);
  entry.job_id = row.optional_text(1);
  entry.link = row.text(2);
  entry.quality = row.text(3);
  entry.options = row.text(4);
  entry.title = row.optional_text(5);
  // A state name this program does not know reads as interrupted rather than failing the whole
  // read.
  entry.state = state_from_name(row.text(6)).value_or(HistoryState::interrupted);
  entry.file_path = row.optional_text(7);
  entry.size_bytes = row.optional_integer(8);
  entry.downloaded_bytes = row.optional_integer(9);
  entry.total_bytes = row.optional_integer(10);
  entry.error = row.optional_text(11);
  entry.error_code = row.optional_text(12);
  entry.created_ms = row.integer(13);
  entry.started_ms = row.optional_integer(14);
  entry.ended_ms = row.optional_integer(15);
  // Only queued rows have a position: the count of queued rows whose queue_order is at most this
  // row's, so 1 runs next. For example, queued orders 3, 7 and 9 give the row with 7 position 2.
  entry.queue_position = row.optional_integer(16);
  return entry;
}

// damaged makes open() set the file aside. unavailable and newer leave the file in place, and the
// run uses memory.
enum class OpenProblem { damaged, unavailable, newer };

struct OpenFailure {
  OpenProblem problem;
  std::string reason;
};

// Only SQLITE_NOTADB and SQLITE_CORRUPT count as damage, so lock or permission errors never lead
// to the file being moved. last_error keeps only the primary code, so extended corruption codes
// match here too.
OpenFailure failure_of(const sqlite::Error& error) {
  const bool damaged = error.code == SQLITE_NOTADB || error.code == SQLITE_CORRUPT;
  return {damaged ? OpenProblem::damaged : OpenProblem::unavailable, error.text};
}

}  // namespace

// Owns the connection and every prepared statement. prepare_statements fills the fields, and
// HistoryStore's methods use them while holding its mutex.
struct HistoryStore::Impl {
  sqlite::Connection db;
  // Transaction control is kept as prepared statements, so Transaction runs BEGIN, COMMIT and
  // ROLLBACK like any other statement.
  Statement begin, begin_read, commit, rollback;
  Statement insert, to_running, to_ended, to_queued, progress, set_job, queue_order, set_queue_order;
  Statement list, count_all, count_matching, get, remove, clear, leftovers, take_queued;

  // One transaction: committed by commit(), rolled back otherwise.
  class Transaction {
   public:
    explicit Transaction(Impl& impl) : impl_(impl) {}
    // A writing transaction takes the write lock at once, so that it never
    // has to give up halfway for another writer.
    sqlite::Result<void> begin(bool write = true) {
      // begin(false) uses plain BEGIN, which takes no lock until the first read, so readers do not
      // wait on the write lock.
      auto begun = Use(write ? impl_.begin : impl_.begin_read)->run();
      // open_ records whether a transaction actually started, so the destructor rolls back only
      // one that exists.
      open_ = begun.has_value();
      return begun;
    }
    sqlite::Result<void> commit() {
      auto done = Use(impl_.commit)->run();
      // When COMMIT fails, open_ stays true and the destructor then issues ROLLBACK.
      if (done) open_ = false;
      return done;
    }
    ~Transaction() {
      // Any early return between begin and commit lands here and undoes the writes. The rollback's
      // own result is dropped because a destructor has nowhere to report it.
      if (open_) (void)Use(impl_.rollback)->run();
    }

   private:
    Impl& impl_;
    bool open_ = false;
  };
};

namespace {

using Impl = HistoryStore::Impl;

// Prepares every statement against the connection that Impl now holds. The first failure returns
// its error and drops the partly filled Impl.
sqlite::Result<std::unique_ptr<Impl>> prepare_statements(sqlite::Connection db) {
  auto impl = std::make_unique<Impl>();
  impl->db = std::move(db);
  // Pairs each field with its SQL so that one loop prepares them all. A new statement needs both a
  // field in Impl and an entry here.
  const std::pair<Statement*, std::string_view> all[] = {
      {&impl->begin, "BEGIN IMMEDIATE"},
      {&impl->begin_read, "BEGIN"},
      {&impl->commit, "COMMIT"},
      {&impl->rollback, "ROLLBACK"},
      {&impl->insert, kInsert},
      {&impl->to_running, kToRunning},
      {&impl->to_ended, kToEnded},
      {&impl->to_queued, kToQueued},
      {&impl->progress, kProgress},
      {&impl->set_job, kSetJob},
      {&impl->queue_order, kQueueOrder},
      {&impl->set_queue_order, kSetQueueOrder},
      {&impl->list, kList},
      {&impl->count_all, kCountAll},
      {&impl->count_matching, kCountMatching},
      {&impl->get, kGet},
      {&impl->remove, kRemove},
      {&impl->clear, kClear},
      {&impl->leftovers, kLeftovers},
      {&impl->take_queued, kTakeQueued},
  };
  for (auto& [statement, sql] : all) {
    auto prepared = Statement::prepare(impl->db.get(), sql);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    *statement = std::move(*prepared);
  }
  return impl;
}

// Returns column 0 of the first row, or 0 when the statement yields no row.
sqlite::Result<std::int64_t> single_integer(sqlite3* db, std::string_view sql) {
  auto statement = Statement::prepare(db, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  return *row ? statement->integer(0) : 0;
}

// Runs the steps from the database's version up to kSchemaVersion. For example, a new file reads
// user_version 0, runs step 0 and ends at version 1; a database already at 1 runs nothing.
sqlite::Result<void> migrate(sqlite3* db, int from) {
  for (int version = from; version < kSchemaVersion; ++version) {
    // The version is this program's own number, never outside text.
    const std::string step = fmt::format("BEGIN IMMEDIATE; {} PRAGMA user_version = {}; COMMIT;",
                                         kMigrations[static_cast<std::size_t>(version)], version + 1);
    // sqlite3_exec stops at the first failing statement and can leave BEGIN open, so ROLLBACK
    // undoes the partial step, and its own failure is ignored. Steps finished earlier stay
    // committed.
    if (auto done = sqlite::execute(db, step); !done) {
      (void)sqlite::execute(db, "ROLLBACK");
      return done;
    }
  }
  return {};
}

// The order matters. It refuses a read-only file, sets a busy wait, switches to WAL, reads the
// version, runs quick_check, migrates and then prepares statements. A memory database skips the
// file-only steps.
std::expected<std::unique_ptr<Impl>, OpenFailure> open_database(const std::string& file, bool in_memory) {
  auto db = sqlite::open(file, true);
  if (!db) return std::unexpected(failure_of(db.error()));
  sqlite3* raw = db->get();
  // A return of 1 means the file could only be opened for reading, which would otherwise show only
  // at the first write.
  if (!in_memory && sqlite3_db_readonly(raw, "main") == 1) {
    return std::unexpected(OpenFailure{OpenProblem::unavailable, "attempt to write a readonly database"});
  }
  // Another instance may be writing: wait a little rather than fail.
  sqlite3_busy_timeout(raw, 1000);
  if (!in_memory) {
    auto statement = Statement::prepare(raw, "PRAGMA journal_mode = WAL");
    if (!statement) return std::unexpected(failure_of(statement.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(failure_of(row.error()));
    if (!*row || statement->text(0) != "wal") {
      return std::unexpected(OpenFailure{OpenProblem::unavailable, "the journal cannot be written"});
    }
    // With WAL, NORMAL keeps the database whole across a power cut; the last
    // changes may be lost, which costs far less than a sync per change.
    if (auto set = sqlite::execute(raw, "PRAGMA synchronous = NORMAL"); !set) {
      return std::unexpected(failure_of(set.error()));
    }
  }
  auto version = single_integer(raw, "PRAGMA user_version");
  if (!version) return std::unexpected(failure_of(version.error()));
  // Checked before quick_check and any write, so a database from a newer schema is reported as
  // newer and left untouched.
  if (*version > kSchemaVersion) return std::unexpected(OpenFailure{OpenProblem::newer, ""});
  if (!in_memory) {
    // A file damaged where the header reads well shows here, not at the
    // first query that happens to touch the bad page.
    auto check = Statement::prepare(raw, "PRAGMA quick_check(1)");
    if (!check) return std::unexpected(failure_of(check.error()));
    auto row = check->step();
    if (!row) return std::unexpected(failure_of(row.error()));
    // quick_check(1) reports at most one problem, and its text becomes the reason. No row at all
    // counts as passing.
    if (*row && check->text(0) != "ok") return std::unexpected(OpenFailure{OpenProblem::damaged, check->text(0)});
  }
  // A migration error goes through failure_of, so corruption found while migrating also counts as
  // damage.
  if (auto migrated = migrate(raw, static_cast<int>(*version)); !migrated) {
    return std::unexpected(failure_of(migrated.error()));
  }
  auto impl = prepare_statements(std::move(*db));
  if (!impl) return std::unexpected(failure_of(impl.error()));
  return std::move(*impl);
}

// "<name>.bad-<UTC time>", or with "-2", "-3"... when that is taken. The
// journal beside it goes with it: it may hold the newest rows.
std::expected<fs::path, std::string> set_aside(const fs::path& file) {
  // The stamp is the current UTC time in seconds, written as year-month-day, then a dash, then
  // hour-minute-second.
  const std::time_t now = static_cast<std::time_t>(platform::now_unix_ms() / 1000);
  const std::string stamp = fmt::format("{:%Y%m%d-%H%M%S}", fmt::gmtime(now));
  std::string last_error;
  // Tries up to 100 names. rename_no_replace fails when the target exists, so the next suffix is
  // tried; if every name fails, only the last error is returned.
  for (int n = 1; n <= 100; ++n) {
    fs::path target = file;
    target += n == 1 ? fmt::format(".bad-{}", stamp) : fmt::format(".bad-{}-{}", stamp, n);
    auto moved = platform::rename_no_replace(file, target);
    if (!moved) {
      last_error = moved.error();
      continue;
    }
    // The -wal file follows under the matching name, and a failed rename, including when no -wal
    // file exists, is not an error. The -shm file holds only the WAL index, which SQLite rebuilds,
    // so it is removed rather than kept.
    fs::path wal = file, wal_target = target, shm = file;
    wal += "-wal";
    wal_target += "-wal";
    shm += "-shm";
    (void)platform::rename_no_replace(wal, wal_target);
    std::error_code ignored;
    fs::remove(shm, ignored);
    return target;
  }
  return std::unexpected(last_error);
}

// Builds the user-facing warning for a history that cannot be opened, with the reason inserted.
std::string unavailable_warning(std::string_view reason) {
  return fmt::format("Không mở được lịch sử tải ({}); lần này Tovira dùng lịch sử trống và không lưu lại.", reason);
}

}  // namespace

HistoryStore::HistoryStore(std::unique_ptr<Impl> impl, bool on_disk) : impl_(std::move(impl)), on_disk_(on_disk) {}

HistoryStore::~HistoryStore() = default;

// Uses the same open path with in_memory set. That skips the read-only test, WAL, synchronous and
// quick_check, but still migrates and prepares statements.
std::unique_ptr<HistoryStore> HistoryStore::in_memory() {
  auto impl = open_database(":memory:", true);
  // Memory runs out before an empty database in it fails to open.
  if (!impl) throw std::runtime_error("the history cannot be kept in memory: " + impl.error().reason);
  return std::unique_ptr<HistoryStore>(new HistoryStore(std::move(*impl), false));
}

// Every path returns a usable store: the file when possible, otherwise memory together with a
// warning.
HistoryStore::Opened HistoryStore::open(const fs::path& file) {
  auto in_memory_with = [](std::string warning) { return Opened{in_memory(), std::move(warning)}; };
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  // A folder that cannot be created ends here, with the operating system's error text as the
  // reason.
  if (error) return in_memory_with(unavailable_warning(platform::os_error_text(error.value())));

  // The links a user downloads are theirs alone; SQLite gives its journal
  // files the database file's permissions.
  if (!fs::exists(file, error)) std::ofstream{file, std::ios::app | std::ios::binary};
  // Creating the file before SQLite does lets it be limited to the owner before any rows or
  // journal exist.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, error);

  auto opened = open_database(file.native(), false);
  if (opened) return Opened{std::unique_ptr<HistoryStore>(new HistoryStore(std::move(*opened), true)), std::nullopt};
  // Only damage goes on to set the file aside; a newer or unreadable file stays as it is.
  switch (opened.error().problem) {
    case OpenProblem::newer:
      return in_memory_with(
          "Lịch sử tải do một bản Tovira mới hơn ghi; lần này Tovira dùng lịch sử trống và không lưu lại.");
    case OpenProblem::unavailable:
      return in_memory_with(unavailable_warning(opened.error().reason));
    case OpenProblem::damaged:
      break;
  }
  auto aside = set_aside(file);
  // If the file cannot be moved, nothing is overwritten, and the run falls back to memory with the
  // original reason.
  if (!aside) return in_memory_with(unavailable_warning(opened.error().reason));
  std::string warning = fmt::format("Lịch sử tải bị hỏng nên đã được cất sang {}; Tovira bắt đầu với lịch sử trống.",
                                    platform::path_to_utf8(aside->filename()));
  // The fresh file is created and limited to the owner, as above, before SQLite opens it.
  std::ofstream{file, std::ios::app | std::ios::binary};
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, error);
  auto fresh = open_database(file.native(), false);
  // If even the fresh file fails, the warning about the moved file is still given, but the history
  // lives in memory.
  if (!fresh) return in_memory_with(std::move(warning));
  return Opened{std::unique_ptr<HistoryStore>(new HistoryStore(std::move(*fresh), true)), std::move(warning)};
}

std::expected<std::int64_t, std::string> HistoryStore::add(const NewHistoryEntry& entry) {
  std::lock_guard lock(mutex_);
  Use insert(impl_->insert);
  insert->bind(1, std::string_view(entry.link))
      .bind(2, std::string_view(entry.quality))
      .bind(3, std::string_view(entry.options))
      .bind(4, std::string_view(entry.job_id))
      .bind(5, entry.owner_pid)
      .bind(6, entry.created_ms);
  if (auto done = insert->run(); !done) return std::unexpected(reason_of(done.error()));
  // The id is the connection's last insert rowid. It is read while the mutex is still held, so no
  // other insert through this store can come in between.
  return sqlite3_last_insert_rowid(impl_->db.get());
}

std::expected<bool, std::string> HistoryStore::change_state(std::int64_t id, const StateChange& change) {
  // from lists the states allowed to reach change.to, in the ",a,b," form that the SQL tests with
  // instr. It is built before taking the lock.
  const std::string from = states_that_reach(change.to);
  std::lock_guard lock(mutex_);
  Statement* statement = nullptr;
  switch (change.to) {
    case HistoryState::queued:
      statement = &impl_->to_queued;
      // An empty job_id binds NULL.
      statement->bind(2, change.job_id).bind(3, change.owner_pid).bind(4, std::string_view(from));
      break;
    case HistoryState::running:
      statement = &impl_->to_running;
      statement->bind(2, change.at_ms).bind(3, change.owner_pid).bind(4, std::string_view(from));
      break;
    case HistoryState::done:
    case HistoryState::failed:
    case HistoryState::cancelled:
    case HistoryState::interrupted:
      statement = &impl_->to_ended;
      // The state name is bound as ?2, so one statement serves all four ended states.
      statement->bind(2, state_name(change.to))
          .bind(3, change.at_ms)
          .bind(4, change.title)
          .bind(5, change.file_path)
          .bind(6, change.size_bytes)
          .bind(7, change.error)
          .bind(8, change.error_code)
          .bind(9, std::string_view(from));
      break;
  }
  Use use(*statement);
  use->bind(1, id);
  if (auto done = use->run(); !done) return std::unexpected(reason_of(done.error()));
  // One changed row means the move happened. Zero means the id is missing or its current state is
  // not in from.
  return sqlite3_changes(impl_->db.get()) == 1;
}

std::expected<void, std::string> HistoryStore::set_progress(std::int64_t id, std::optional<std::int64_t> downloaded,
                                                            std::optional<std::int64_t> total) {
  std::lock_guard lock(mutex_);
  Use progress(impl_->progress);
  // The result does not say whether a row was updated; a row that is not running keeps its values.
  progress->bind(1, id).bind(2, downloaded).bind(3, total);
  if (auto done = progress->run(); !done) return std::unexpected(reason_of(done.error()));
  return {};
}

std::expected<void, std::string> HistoryStore::set_job(std::int64_t id, std::string_view job_id,
                                                       std::int64_t owner_pid) {
  std::lock_guard lock(mutex_);
  Use set(impl_->set_job);
  // Like set_progress, this reports success even when the row was not queued and nothing changed.
  set->bind(1, id).bind(2, job_id).bind(3, owner_pid);
  if (auto done = set->run(); !done) return std::unexpected(reason_of(done.error()));
  return {};
}

std::expected<void, std::string> HistoryStore::swap_queue_places(std::int64_t first, std::int64_t second) {
  std::lock_guard lock(mutex_);
  Impl::Transaction transaction(*impl_);
  // The write lock is taken at once, so neither row can change state between the reads below and
  // the writes.
  if (auto begun = transaction.begin(); !begun) return std::unexpected(reason_of(begun.error()));
  std::optional<std::int64_t> orders[2];
  const std::int64_t ids[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    Use read(impl_->queue_order);
    read->bind(1, ids[i]);
    auto row = read->step();
    if (!row) return std::unexpected(reason_of(row.error()));
    // Returning here leaves the transaction uncommitted, so the destructor rolls it back.
    if (!*row) return {};  // no longer queued: nothing to swap
    orders[i] = read->optional_integer(0);
  }
  for (int i = 0; i < 2; ++i) {
    Use write(impl_->set_queue_order);
    // Each row gets the other's order. For example, first at 4 and second at 9 end with first at 9
    // and second at 4; the same id given twice stays unchanged.
    write->bind(1, ids[i]).bind(2, orders[1 - i]);
    if (auto done = write->run(); !done) return std::unexpected(reason_of(done.error()));
  }
  if (auto done = transaction.commit(); !done) return std::unexpected(reason_of(done.error()));
  return {};
}

std::expected<HistoryPage, std::string> HistoryStore::list(std::int64_t offset, std::int64_t limit,
                                                           std::string_view search) {
  std::optional<std::string> pattern;
  // An empty search leaves pattern empty, which binds NULL and matches every row.
  if (!search.empty()) pattern = like_pattern(search);
  std::lock_guard lock(mutex_);
  // Both reads see the same rows.
  Impl::Transaction transaction(*impl_);
  if (auto begun = transaction.begin(false); !begun) return std::unexpected(reason_of(begun.error()));
  HistoryPage page;
  {
    Use count(pattern ? impl_->count_matching : impl_->count_all);
    if (pattern) count->bind(1, pattern);
    auto row = count->step();
    if (!row) return std::unexpected(reason_of(row.error()));
    // total counts every matching row, not only this page. For example, 57 matches with limit 20
    // and offset 40 give total 57 and 17 entries.
    page.total = *row ? count->integer(0) : 0;
  }
  Use list(impl_->list);
  list->bind(1, pattern).bind(2, limit).bind(3, offset);
  while (true) {
    auto row = list->step();
    if (!row) return std::unexpected(reason_of(row.error()));
    if (!*row) break;
    page.entries.push_back(read_entry(*list));
  }
  (void)transaction.commit();
  return page;
}

std::expected<std::optional<HistoryEntry>, std::string> HistoryStore::get(std::int64_t id) {
  std::lock_guard lock(mutex_);
  Use get(impl_->get);
  get->bind(1, id);
  auto row = get->step();
  if (!row) return std::unexpected(reason_of(row.error()));
  // A missing id is not an error; it yields an empty optional.
  if (!*row) return std::optional<HistoryEntry>{};
  return std::optional<HistoryEntry>(read_entry(*get));
}

std::expected<std::int64_t, std::string> HistoryStore::remove(std::span<const std::int64_t> ids) {
  std::lock_guard lock(mutex_);
  Impl::Transaction transaction(*impl_);
  // One transaction covers all the ids, so a failure partway through deletes none of them.
  if (auto begun = transaction.begin(); !begun) return std::unexpected(reason_of(begun.error()));
  std::int64_t removed = 0;
  for (std::int64_t id : ids) {
    Use remove(impl_->remove);
    remove->bind(1, id);
    if (auto done = remove->run(); !done) return std::unexpected(reason_of(done.error()));
    // sqlite3_changes is 0 for an id that is missing, still queued or running, or already deleted
    // earlier in the list, so the sum counts only rows actually removed.
    removed += sqlite3_changes(impl_->db.get());
  }
  if (auto done = transaction.commit(); !done) return std::unexpected(reason_of(done.error()));
  return removed;
}

std::expected<std::int64_t, std::string> HistoryStore::clear(bool done_only) {
  std::lock_guard lock(mutex_);
  Use clear(impl_->clear);
  // Binds 1 for done only and 0 for every ended row, matching the ?1 test in kClear.
  clear->bind(1, std::int64_t{done_only ? 1 : 0});
  if (auto done = clear->run(); !done) return std::unexpected(reason_of(done.error()));
  return sqlite3_changes(impl_->db.get());
}

std::expected<Leftovers, std::string> HistoryStore::recover(const std::function<bool(std::int64_t pid)>& alive,
                                                            std::int64_t self_pid, bool take_queued,
                                                            std::int64_t now_ms) {
  struct Row {
    std::int64_t id;
    HistoryState state;
  };
  std::lock_guard lock(mutex_);
  // One transaction: two programs starting at once never both take a row.
  Impl::Transaction transaction(*impl_);
  if (auto begun = transaction.begin(); !begun) return std::unexpected(reason_of(begun.error()));
  std::vector<Row> orphans;
  {
    Use leftovers(impl_->leftovers);
    while (true) {
      auto row = leftovers->step();
      if (!row) return std::unexpected(reason_of(row.error()));
      if (!*row) break;
      // A row with no owner, or whose owner is this pid or is no longer alive, is treated as an
      // orphan.
      auto owner = leftovers->optional_integer(2);
      // A process id is reused in time: one equal to ours is a past run's.
      if (owner && *owner != self_pid && alive(*owner)) continue;
      // A state name that is not recognised is treated as running, which sends the row to
      // interrupted.
      orphans.push_back({leftovers->integer(0), state_from_name(leftovers->text(1)).value_or(HistoryState::running)});
    }
  }
  Leftovers found;
  const std::string from_interrupt = states_that_reach(HistoryState::interrupted);
  for (const Row& row : orphans) {
    // Queued rows are taken over only when take_queued is set; otherwise they fall through and
    // become interrupted like running ones.
    if (row.state == HistoryState::queued && take_queued) {
      Use take(impl_->take_queued);
      take->bind(1, row.id).bind(2, self_pid);
      if (auto done = take->run(); !done) return std::unexpected(reason_of(done.error()));
      continue;
    }
    Use end(impl_->to_ended);
    // The NULLs keep the title through IFNULL and clear the file, size and error fields.
    // from_interrupt makes the update match only a row that may still become interrupted.
    end->bind(1, row.id)
        .bind(2, state_name(HistoryState::interrupted))
        .bind(3, now_ms)
        .bind_null(4)
        .bind_null(5)
        .bind_null(6)
        .bind_null(7)
        .bind_null(8)
        .bind(9, std::string_view(from_interrupt));
    if (auto done = end->run(); !done) return std::unexpected(reason_of(done.error()));
    found.interrupted.push_back(row.id);
  }
  // A second pass reads the taken rows back after all the updates, so each entry shows its current
  // queue position, in the order of the leftovers query.
  for (const Row& row : orphans) {
    if (row.state != HistoryState::queued || !take_queued) continue;
    Use get(impl_->get);
    get->bind(1, row.id);
    auto entry = get->step();
    if (!entry) return std::unexpected(reason_of(entry.error()));
    if (*entry) found.queued.push_back(read_entry(*get));
  }
  if (auto done = transaction.commit(); !done) return std::unexpected(reason_of(done.error()));
  return found;
}

}  // namespace tovira
