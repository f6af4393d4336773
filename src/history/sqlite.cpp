/*
 * Wraps the SQLite C API and returns errors as values. open and execute work on a raw connection,
 * while Statement binds parameters, steps, and reads columns. Binding never fails on the spot: the
 * first bind error is remembered and reported by the next step, so a chain of binds needs no
 * checks in between. last_error turns a result code into an Error that holds the primary code and
 * SQLite's message.
 */
#include "history/sqlite.hpp"

#include <limits>

namespace tovira::sqlite {

Error last_error(sqlite3* db, int code) {
  // code & 0xff drops the extended part, so callers compare against primary codes such as
  // SQLITE_CORRUPT. With a connection the message is its latest one; without one it is the generic
  // text for the code.
  return Error{code & 0xff, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

Result<Connection> open(const std::string& file, bool create) {
  sqlite3* raw = nullptr;
  // The store serialises its own use; SQLite's own locks would be a second set.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  const int code = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // SQLite can hand back a handle even when opening fails, so it is wrapped first and last_error
  // can read its message.
  Connection db(raw);
  if (code != SQLITE_OK) return std::unexpected(last_error(raw, code));
  // With extended codes on, results carry extra bits, which is why last_error masks them.
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

Result<void> execute(sqlite3* db, std::string_view sql) {
  const std::string text(sql);
  // Runs one or more statements separated by semicolons and stops at the first error. sql is
  // copied because sqlite3_exec needs a terminated string.
  const int code = sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return std::unexpected(last_error(db, code));
  return {};
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // sqlite3_prepare_v3 takes the length as an int, so longer text cannot be passed.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(Error{SQLITE_TOOBIG, "statement too long"});
  }
  const int code =
      sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(last_error(db, code));
  }
  return Statement(raw);
}

Statement& Statement::bind(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(statement_.get(), index, value);
  // Only the first bind error is kept, since later ones would hide the cause.
  if (code != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = code;
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies the text, so the caller's may go.
  const int code =
      sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = code;
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  // An empty optional binds NULL.
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  const int code = sqlite3_bind_null(statement_.get(), index);
  if (code != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = code;
  return *this;
}

Result<bool> Statement::step() {
  // A pending bind error fails the step before SQLite runs anything.
  if (bind_error_ != SQLITE_OK) return std::unexpected(last_error(connection(), bind_error_));
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(last_error(connection(), code));
}

// Steps until SQLITE_DONE and discards any rows; meant for statements run only for their effect.
Result<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::nullopt;
  return integer(column);
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_.get(), column);
  // A NULL column reads as empty text; optional_text tells the two apart.
  if (bytes == nullptr) return {};
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

void Statement::reset() {
  // Also clears the bindings and the remembered bind error, so the next use starts from nothing.
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
  bind_error_ = SQLITE_OK;
}

sqlite3* Statement::connection() const { return sqlite3_db_handle(statement_.get()); }

}  // namespace tovira::sqlite
