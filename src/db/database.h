#pragma once
// The library database: a thin RAII wrapper over SQLite and the schema of
// library.sqlite.
//
// Every operation opens its own connection with open_database(), works on it
// from one thread and lets it go; nothing is pooled or shared. Values always
// travel as bound parameters. Errors carry SQLite's own text (the database
// layer adds no context of its own), or one of the plain texts below.
//
//   TAMBER_ASSIGN_OR_RETURN(auto db, db::open_database(path));
//   TAMBER_ASSIGN_OR_RETURN(auto tx, db::Transaction::begin(db));
//   TAMBER_TRY_STATUS(db.execute("DELETE FROM playlists WHERE id = ?1", id));
//   return tx.commit();

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tamber::db {

// File name of the database inside the application data folder.
inline constexpr std::string_view kDatabaseFileName = "library.sqlite";

// Text of the error when a statement that must yield one row yields none.
inline constexpr std::string_view kQueryReturnedNoRows = "Query returned no rows";

// Milliseconds a connection waits for another connection's lock.
inline constexpr int kBusyTimeoutMs = 5000;

enum class ColumnType { Integer, Real, Text, Blob, Null };

class Row;

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool always_false = false;
template <class R>
struct result_value;
template <class T>
struct result_value<Result<T>> {
  using type = T;
};
// The T of the Result<T> that a row-mapping function F answers.
template <class F>
using mapped_t = typename result_value<std::decay_t<std::invoke_result_t<F&, const Row&>>>::type;
}  // namespace detail

// One result row of a running statement; valid until the next step.
// get<T>() reads a column strictly by its stored type: integers from INTEGER
// only (range-checked for narrower types), doubles from INTEGER or REAL, texts
// from TEXT only, bool from INTEGER (non-zero is true); std::optional<T>
// maps NULL to nullopt. Any other combination is an error naming the column.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt);

  ColumnType column_type(int index) const;
  std::string column_name(int index) const;
  bool is_null(int index) const { return column_type(index) == ColumnType::Null; }

  template <class T>
  Result<T> get(int index) const {
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      return get_optional_text(index);
    } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
      return get_optional_int64(index);
    } else if constexpr (detail::is_optional<T>::value) {
      using V = typename T::value_type;
      if (index < 0 || index >= count_) return wrong_type(index, ColumnType::Null);
      if (is_null(index)) return T{};
      auto v = get<V>(index);
      if (!v.ok()) return std::move(v).error();
      return T{std::move(v).value()};
    } else if constexpr (std::is_same_v<T, bool>) {
      auto v = get_int64(index);
      if (!v.ok()) return std::move(v).error();
      return *v != 0;
    } else if constexpr (std::is_integral_v<T>) {
      auto v = get_int64(index);
      if (!v.ok()) return std::move(v).error();
      const std::int64_t x = *v;
      if constexpr (std::is_signed_v<T>) {
        if (x < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            x > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return out_of_range(index, x);
      } else {
        if (x < 0 || static_cast<std::uint64_t>(x) > std::numeric_limits<T>::max())
          return out_of_range(index, x);
      }
      return static_cast<T>(x);
    } else if constexpr (std::is_same_v<T, double>) {
      return get_double(index);
    } else if constexpr (std::is_same_v<T, float>) {
      auto v = get_double(index);
      if (!v.ok()) return std::move(v).error();
      return static_cast<float>(*v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return get_text(index);
    } else {
      static_assert(detail::always_false<T>, "unsupported column type");
    }
  }

 private:
  Result<std::int64_t> get_int64(int index) const;
  Result<std::optional<std::int64_t>> get_optional_int64(int index) const;
  Result<double> get_double(int index) const;
  Result<std::string> get_text(int index) const;
  Result<std::optional<std::string>> get_optional_text(int index) const;
  Error out_of_range(int index, std::int64_t value) const;
  Error wrong_type(int index, ColumnType type) const;

  sqlite3_stmt* stmt_;
  int count_;
};

// A prepared statement. Parameters are numbered from 1 (?1, ?2, ...).
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;

  // Binds one value: integers, bool (0/1), floating point, texts, nullptr or
  // std::nullopt for NULL, and std::optional of any of these.
  template <class T>
  Status bind(int index, const T& value) {
    if constexpr (detail::is_optional<T>::value) {
      if (!value.has_value()) return bind_null(index);
      return bind(index, *value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
      return bind_null(index);
    } else if constexpr (std::is_same_v<T, bool>) {
      return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
      if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return too_large(index);
      }
      return bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
      return bind_double(index, static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return bind_text(index, std::string_view(value));
    } else {
      static_assert(detail::always_false<T>, "unsupported parameter type");
    }
  }

  // Binds ?1..?N in order; the count must equal the statement's markers, so a
  // statement with a marker run without values is an error.
  template <class... A>
  Status bind_all(const A&... values) {
    TAMBER_TRY_STATUS(check_parameter_count(static_cast<int>(sizeof...(A))));
    int index = 0;
    Status status;
    ((status.ok() ? (void)(status = bind(++index, values)) : (void)0), ...);
    return status;
  }

  // Advances to the next row: true when a row is ready, false when done.
  Result<bool> step();
  // Runs to completion, ignoring any rows.
  Status run();
  // Resets the statement and clears its bindings, so it can run again.
  Status reset();

  // The current row (valid after step() answered true).
  Row row() const { return Row(stmt_); }

  // Steps once: the mapped row, or kQueryReturnedNoRows when there is none.
  template <class F>
  Result<detail::mapped_t<F>> single(F&& map) {
    auto more = step();
    if (!more.ok()) return std::move(more).error();
    if (!*more) return Error(std::string(kQueryReturnedNoRows));
    return map(row());
  }

  // Steps once: the mapped row, or nullopt when there is none.
  template <class F>
  Result<std::optional<detail::mapped_t<F>>> optional_row(F&& map) {
    using T = detail::mapped_t<F>;
    auto more = step();
    if (!more.ok()) return std::move(more).error();
    if (!*more) return std::optional<T>{};
    auto v = map(row());
    if (!v.ok()) return std::move(v).error();
    return std::optional<T>{std::move(v).value()};
  }

  // Maps every row; the first row that fails to map ends the read with its
  // error (reads of lists are all-or-nothing).
  template <class F>
  Result<std::vector<detail::mapped_t<F>>> all(F&& map) {
    using T = detail::mapped_t<F>;
    std::vector<T> out;
    for (;;) {
      auto more = step();
      if (!more.ok()) return std::move(more).error();
      if (!*more) return out;
      auto v = map(row());
      if (!v.ok()) return std::move(v).error();
      out.push_back(std::move(v).value());
    }
  }

  // Calls fn(row) -> Status for every row; stops at the first failure.
  template <class F>
  Status for_each(F&& fn) {
    for (;;) {
      auto more = step();
      if (!more.ok()) return std::move(more).error();
      if (!*more) return {};
      TAMBER_TRY_STATUS(fn(row()));
    }
  }

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  Status bind_int64(int index, std::int64_t value);
  Status bind_double(int index, double value);
  Status bind_text(int index, std::string_view value);
  Status bind_null(int index);
  Status check_parameter_count(int given) const;
  Error too_large(int index) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// One open connection to library.sqlite. Closing discards its statements
// (they stay safe to destroy afterwards) and ignores close errors.
class Connection {
 public:
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Prepares one statement (text after it is an error).
  Result<Statement> prepare(std::string_view sql);

  // Prepares and binds ?1..?N to the given values (their count must match).
  template <class... A>
  Result<Statement> query(std::string_view sql, const A&... values) {
    auto stmt = prepare(sql);
    if (!stmt.ok()) return std::move(stmt).error();
    TAMBER_TRY_STATUS(stmt->bind_all(values...));
    return std::move(stmt).value();
  }

  // Runs one statement with the given values; answers the number of rows it
  // changed.
  template <class... A>
  Result<std::int64_t> execute(std::string_view sql, const A&... values) {
    auto stmt = query(sql, values...);
    if (!stmt.ok()) return std::move(stmt).error();
    TAMBER_TRY_STATUS(stmt->run());
    return changes();
  }

  // Runs several ';'-separated statements without parameters, in order; the
  // first failure ends the batch (earlier statements keep their effects).
  Status execute_batch(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  bool in_transaction() const;
  // SQLite's text for the connection's last error.
  std::string last_error() const;
  // How long this connection waits for another connection's lock (0: not at
  // all); open_database sets kBusyTimeoutMs.
  Status set_busy_timeout(int milliseconds);

  sqlite3* raw() const { return db_; }

 private:
  friend Result<Connection> open_database(const std::filesystem::path& path);
  explicit Connection(sqlite3* db) : db_(db) {}
  void close();

  sqlite3* db_ = nullptr;
};

// Commits of write transactions through connections of open_database, for a
// reader that keeps results between calls and must tell its own thread's
// writes from anyone else's: begun and landed in the whole process (equal
// when none is under way), and begun by the calling thread.
struct CommitCounts {
  std::uint64_t started = 0;
  std::uint64_t completed = 0;
};
CommitCounts process_commit_counts();
std::uint64_t thread_commit_count();

// Opens (creating if needed) the database at path: read-write, create, URI
// file names, no per-connection mutex; extended result codes on; busy timeout
// kBusyTimeoutMs. Issues no PRAGMA. A path that is not valid UTF-8 or holds a
// NUL character is an error.
Result<Connection> open_database(const std::filesystem::path& path);

// Creates the sixteen tables, inserts the default settings rows (keeping rows
// that exist) and runs the additive migrations. Run once per start.
Status init_database(const std::filesystem::path& path);

enum class TransactionKind {
  // BEGIN DEFERRED: for transactions that only read.
  Deferred,
  // BEGIN IMMEDIATE: takes the write lock at once, so a read-then-write
  // transaction waits out the busy timeout instead of failing with "database
  // is locked" when a second writer appears between its read and its write.
  Immediate,
};

// A transaction on one connection; rolls back in the destructor unless
// committed (a ROLLBACK error is ignored). Never nested.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& db, TransactionKind kind = TransactionKind::Immediate);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // COMMIT; when it fails the transaction is rolled back and COMMIT's error
  // returned.
  Status commit();
  // Rolls back now (the destructor does the same).
  void rollback();

 private:
  explicit Transaction(Connection& db) : db_(&db) {}
  Connection* db_;
  bool open_ = true;
};

// The orphan-row clean-up: rows of the per-track tables whose track is no
// longer in `tracks`. Run inside the caller's transaction.
Status delete_orphan_rows(Connection& db);

}  // namespace tamber::db
