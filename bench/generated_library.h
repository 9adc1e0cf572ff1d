#pragma once
// The generated library for the benchmarks (e2e/support/generated_library.sql)
// and where its tracks lie.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/database.h"

namespace tamber::bench {

// The path of track i, as the script writes it under /music.
inline std::string generated_track_path(int i) {
  return fmt::format("/music/Artist {:04}/Album {:05}/CD {}/{:02} Track {}.flac", i / 120, i / 12, (i / 6) % 2 + 1,
                     i % 6 + 1, i);
}

inline void check(const Status& st, const char* what) {
  if (!st.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, st.error().message().c_str());
    std::exit(1);
  }
}

// The library of e2e/support/generated_library.sql, which the interface's
// benchmarks and the window tests write too.
inline void build_library(const std::filesystem::path& path, int tracks) {
  check(db::init_database(path), "init");
  std::ifstream in(TAMBER_GENERATED_LIBRARY_SQL, std::ios::binary);
  std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (sql.empty()) check(Error("Unable to read " TAMBER_GENERATED_LIBRARY_SQL), "generated library");
  const auto put = [&sql](std::string_view name, const std::string& value) {
    for (auto at = sql.find(name); at != std::string::npos; at = sql.find(name, at + value.size()))
      sql.replace(at, name.size(), value);
  };
  put("@TRACKS@", std::to_string(tracks));
  put("@ROOT@", "/music");
  auto db = std::move(db::open_database(path)).value();
  check(db.execute_batch(sql), "generated library");
}

}  // namespace tamber::bench
