#pragma once
// A fresh library.sqlite in a private temporary folder, removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "db/database.h"
#include "support/temp_dir.h"

namespace tamber::db::testing {

// The value of a Result that a test needs to go on; a failure throws, which
// GoogleTest reports as a failure of the running test.
template <class T>
T must(Result<T> r) {
  if (!r.ok()) throw std::runtime_error(r.error().full_text());
  return std::move(r).value();
}

using tamber::testing::TempDir;

// A fixture with an initialised database and helpers to poke at it directly.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() / "library.sqlite";
    auto st = init_database(path_);
    ASSERT_TRUE(st.ok()) << st.error().message();
  }

  Connection connect() {
    auto db = open_database(path_);
    if (!db.ok()) ADD_FAILURE() << db.error().message();
    return std::move(db).value();
  }

  void exec(const std::string& sql) {
    auto db = connect();
    auto st = db.execute_batch(sql);
    ASSERT_TRUE(st.ok()) << sql << ": " << st.error().message();
  }

  // The first column of the first row as text ("NULL" for null), or the error.
  std::string scalar(const std::string& sql) {
    auto db = connect();
    auto stmt = db.prepare(sql);
    if (!stmt.ok()) return "error: " + stmt.error().message();
    auto v = stmt->single([](const Row& r) -> Result<std::string> {
      switch (r.column_type(0)) {
        case ColumnType::Null: return std::string("NULL");
        case ColumnType::Integer: return std::to_string(*r.get<std::int64_t>(0));
        case ColumnType::Real: return std::to_string(*r.get<double>(0));
        default: return r.get<std::string>(0);
      }
    });
    if (!v.ok()) return "error: " + v.error().message();
    return *v;
  }

  TempDir dir_;
  std::filesystem::path path_;
};

}  // namespace tamber::db::testing
