// Thin RAII over the SQLite C interface: a connection and prepared
// statements with bound parameters. It holds no SQL of its own; the history
// store is the only place that writes any.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovira::sqlite {

// A failure: SQLite's primary result code and its message.
struct Error {
  int code = SQLITE_ERROR;
  std::string text;
};

template <typename T>
using Result = std::expected<T, Error>;

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Opens (creating when asked) a database file, or ":memory:".
Result<Connection> open(const std::string& file, bool create);
// The connection's last failure, as an Error with the given code.
Error last_error(sqlite3* db, int code);
// Runs fixed SQL text of one or more statements, none with parameters.
Result<void> execute(sqlite3* db, std::string_view sql);

class Statement {
 public:
  // A statement kept for the connection's life, reset after every use.
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement() = default;  // none yet
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, std::optional<std::int64_t> value);
  Statement& bind_null(int index);

  // One step: true when a row is there to read, false when done.
  Result<bool> step();
  // Steps to the end of a statement that returns no rows.
  Result<void> run();

  std::int64_t integer(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;

  // Ready for the next use: the results dropped, the parameters cleared.
  void reset();

  sqlite3* connection() const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  int bind_error_ = SQLITE_OK;
};

// Resets a statement when leaving the scope that used it.
class Use {
 public:
  explicit Use(Statement& statement) : statement_(statement) {}
  ~Use() { statement_.reset(); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  Statement* operator->() { return &statement_; }
  Statement& operator*() { return statement_; }

 private:
  Statement& statement_;
};

}  // namespace tovira::sqlite
