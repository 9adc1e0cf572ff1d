/*
 * Wraps SQLite handles in owning types and reports failures as Result values carrying SQLite's
 * message. open_database yields a Connection, which prepares Statements; stepping a Statement
 * makes its current row readable through Row, and Transaction issues its BEGIN, COMMIT and
 * ROLLBACK through the same Connection. Every connection opened here also installs a commit hook
 * that feeds process-wide and per-thread counters, with Statement::step marking the commit as
 * finished. Handles are closed or finalised by their owners, and a moved-from owner holds null.
 */
#include "db/database.h"

#include <atomic>

#include <sqlite3.h>

#include <fmt/format.h>

#include "shared/text.h"

namespace tamber::db {

namespace {

// The process totals are atomic because connections on different threads update them; the two
// thread-local values need no locking. t_commit_in_step carries the news from the hook to the end
// of the same sqlite3_step call.
std::atomic<std::uint64_t> g_commits_started{0};
std::atomic<std::uint64_t> g_commits_completed{0};
thread_local std::uint64_t t_commits_started = 0;
thread_local bool t_commit_in_step = false;

// Runs on the committing thread inside sqlite3_step, just before the commit
// of a write transaction; answering 0 lets the commit go ahead.
int count_commit(void*) {
  ++t_commits_started;
  t_commit_in_step = true;
  g_commits_started.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

// After the step that ran a commit: it has landed (or failed) by now.
void settle_commit() {
  // A step that ran no commit leaves the totals alone, and clearing the flag makes each started
  // commit count as completed once. Failed commits are counted too, otherwise the two totals would
  // never meet again.
  if (!t_commit_in_step) return;
  t_commit_in_step = false;
  g_commits_completed.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace
namespace {

// Open flags READWRITE | CREATE | URI | NOMUTEX (0x8046).
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);

// Copies the connection's latest message, so it has to be called before another SQLite call on
// that connection replaces it.
Error sqlite_error(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

const char* type_name(ColumnType t) {
  switch (t) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  return "Null";
}

}  // namespace

// ---- Row ----

Row::Row(sqlite3_stmt* stmt) : stmt_(stmt), count_(sqlite3_column_count(stmt)) {}

ColumnType Row::column_type(int index) const {
  // A bad index looks like Null here, so callers that accept NULL must check the range themselves.
  if (index < 0 || index >= count_) return ColumnType::Null;
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

std::string Row::column_name(int index) const {
  const char* name = index >= 0 && index < count_ ? sqlite3_column_name(stmt_, index) : nullptr;
  return name ? name : "";
}

Error Row::wrong_type(int index, ColumnType type) const {
  // Checked first, because column_type would have described a bad index as a Null column.
  if (index < 0 || index >= count_) return Error(fmt::format("Invalid column index: {}", index));
  return Error(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), index, column_name(index)));
}

Result<std::int64_t> Row::get_int64(int index) const {
  const ColumnType t = column_type(index);
  if (t != ColumnType::Integer || index >= count_) return wrong_type(index, t);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<std::int64_t>> Row::get_optional_int64(int index) const {
  const ColumnType t = column_type(index);
  if (t == ColumnType::Integer) return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, index));
  // The range test separates a real NULL, which gives an empty optional, from a column that does
  // not exist, which is an error.
  if (t == ColumnType::Null && index >= 0 && index < count_) return std::optional<std::int64_t>();
  return wrong_type(index, t);
}

Result<double> Row::get_double(int index) const {
  const ColumnType t = column_type(index);
  if (t != ColumnType::Integer && t != ColumnType::Real) return wrong_type(index, t);
  return sqlite3_column_double(stmt_, index);
}

namespace {
std::string column_text(sqlite3_stmt* stmt, int index) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  // The length is asked for after the text, since fetching the text may convert the value and
  // change its byte count. Using the length also keeps any NUL bytes inside the text.
  const int len = sqlite3_column_bytes(stmt, index);
  return p ? std::string(p, static_cast<size_t>(len)) : std::string();
}
}  // namespace

Result<std::string> Row::get_text(int index) const {
  const ColumnType t = column_type(index);
  if (t != ColumnType::Text) return wrong_type(index, t);
  return column_text(stmt_, index);
}

Result<std::optional<std::string>> Row::get_optional_text(int index) const {
  const ColumnType t = column_type(index);
  if (t == ColumnType::Text) return std::optional<std::string>(column_text(stmt_, index));
  if (t == ColumnType::Null && index >= 0 && index < count_) return std::optional<std::string>();
  return wrong_type(index, t);
}

Error Row::out_of_range(int index, std::int64_t value) const {
  return Error(fmt::format("Integral value out of range at index {}: {}", index, value));
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalised before its pointer is overwritten, or it would leak.
    // db_ is only borrowed, for error messages.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Status Statement::check_parameter_count(int given) const {
  // SQLite reports the highest parameter number, so ?1 used twice still needs one value. Without
  // this check, an unbound parameter would silently read as NULL.
  const int needed = parameter_count();
  if (given != needed)
    return Error(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given, needed));
  return {};
}

Error Statement::too_large(int index) const {
  return Error(fmt::format("Value of parameter {} is too large for an SQLite integer", index));
}

Status Statement::bind_int64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Status Statement::bind_double(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Status Statement::bind_text(int index, std::string_view value) {
  // A null data pointer would bind NULL; an empty text must stay a text.
  const char* data = value.data() ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may go away right after
  // binding.
  if (sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return sqlite_error(db_);
  return {};
}

Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  // Settled before the result code is examined, so the error path updates the counter as well.
  settle_commit();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_);
}

Status Statement::run() {
  for (;;) {
    auto more = step();
    if (!more.ok()) return std::move(more).error();
    if (!*more) return {};
  }
}

Status Statement::reset() {
  sqlite3_reset(stmt_);  // its code repeats the last step's error, already reported
  // sqlite3_reset alone keeps the old bindings, which would then carry over into the next run.
  sqlite3_clear_bindings(stmt_);
  return {};
}

// ---- Connection ----

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Closes the connection held so far before taking over the other one.
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // close_v2 defers the close until outstanding statements are finalised, so a
  // Statement that outlives its Connection stays safe to destroy.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // The size is passed because a string_view need not end in NUL; tail is set to the first byte
  // after the parsed statement.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
    return sqlite_error(db_);
  if (!stmt) return Error("Statement text is empty");
  // Ownership is taken before the tail is checked, so the early return below still finalises the
  // statement.
  Statement out(db_, stmt);
  // "SELECT 1; " passes, while "SELECT 1; SELECT 2" stops at the second S. A trailing comment is
  // rejected too.
  for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';')
      return Error("Multiple statements provided");
  }
  return out;
}

Status Connection::execute_batch(std::string_view sql) {
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* raw_stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &raw_stmt, &tail) != SQLITE_OK)
      return sqlite_error(db_);
    if (!raw_stmt) break;  // only white space or comments left
    // Each statement is prepared only after the previous one has run and been finalised, so it can
    // use a table created earlier in the batch.
    Statement stmt(db_, raw_stmt);
    TAMBER_TRY_STATUS(stmt.check_parameter_count(0));
    TAMBER_TRY_STATUS(stmt.run());
    p = tail;
  }
  return {};
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
// SQLite counts the rows of the latest INSERT, UPDATE or DELETE, so after a statement such as
// BEGIN this still gives the earlier number.
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
// SQLite switches autocommit off for as long as an explicit transaction is open.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

Status Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Result<Connection> open_database(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // c_str() would be cut at the first NUL and could open a different file.
  if (text.find('\0') != std::string::npos) return Error("Database path contains a NUL character");
  if (!is_valid_utf8(text)) return Error("Database path is not valid UTF-8");
  sqlite3* raw_db = nullptr;
  const int rc = sqlite3_open_v2(text.c_str(), &raw_db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite normally hands back a handle even when opening fails. Its message must be read before
    // the close, and the handle still has to be released.
    Error err = raw_db ? sqlite_error(raw_db) : Error(sqlite3_errstr(rc));
    if (raw_db) sqlite3_close_v2(raw_db);
    return err;
  }
  // From here the Connection owns the handle, so a failure while setting the timeout closes it.
  Connection db(raw_db);
  sqlite3_extended_result_codes(raw_db, 1);
  TAMBER_TRY_STATUS(db.set_busy_timeout(kBusyTimeoutMs));
  // A connection has one commit hook, so installing another on it would stop its commits from
  // being counted.
  sqlite3_commit_hook(raw_db, count_commit, nullptr);
  return db;
}

CommitCounts process_commit_counts() {
  // Completed first: a commit seen completed is always seen started.
  const std::uint64_t completed = g_commits_completed.load(std::memory_order_acquire);
  return {g_commits_started.load(std::memory_order_acquire), completed};
}
std::uint64_t thread_commit_count() { return t_commits_started; }

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& db, TransactionKind kind) {
  auto r = db.execute(kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  // No Transaction exists when BEGIN fails, so no rollback is attempted.
  if (!r.ok()) return std::move(r).error();
  return Transaction(db);
}

// The source is marked closed, so destroying it does not roll back the transaction that moved on.
Transaction::Transaction(Transaction&& other) noexcept : db_(other.db_), open_(std::exchange(other.open_, false)) {}

Transaction::~Transaction() { rollback(); }

void Transaction::rollback() {
  if (!open_) return;
  // Cleared first, so the destructor does nothing after an explicit rollback or a failed commit.
  open_ = false;
  // Its error is ignored: a failed statement may already have ended the
  // transaction, and nothing better can be done while giving it up.
  if (db_->in_transaction()) (void)db_->execute("ROLLBACK");
}

Status Transaction::commit() {
  if (!open_) return Error("Transaction is not open");
  auto r = db_->execute("COMMIT");
  if (!r.ok()) {
    // A failed COMMIT, for instance on a busy database, can leave the transaction open. r already
    // holds the COMMIT error, so the rollback does not replace it.
    rollback();
    return std::move(r).error();
  }
  // Without this the destructor would treat the committed transaction as still open.
  open_ = false;
  return {};
}

Status delete_orphan_rows(Connection& db) {
  // The deletes run one by one and stop at the first failure; the caller's transaction is what
  // undoes those already done.
  TAMBER_TRY_STATUS(db.execute("DELETE FROM playlist_tracks WHERE track_path NOT IN (SELECT path FROM tracks)"));
  TAMBER_TRY_STATUS(
      db.execute("DELETE FROM track_metadata_overrides WHERE track_path NOT IN (SELECT path FROM tracks)"));
  TAMBER_TRY_STATUS(db.execute("DELETE FROM track_loudness WHERE track_path NOT IN (SELECT path FROM tracks)"));
  return {};
}

}  // namespace tamber::db
