// The bootstrap payload is read on every start and after most edits: time
// load_bootstrap_payload plus writing its JSON over generated libraries of
// 10,000 and 100,000 tracks (overrides on a tenth, a dozen playlists, two of
// them smart), beside the sqlite3 shell running the same track query over
// the same file.
//
//   library_bench [runs]      (default 5 runs per size; the median is shown)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/database.h"
#include "db/library_query.h"
#include "db/playlist_store.h"
#include "platform/child_process.h"
#include "platform/secret_store.h"
#include "shared/model/bootstrap.h"

namespace {

using namespace tamber;
using Clock = std::chrono::steady_clock;

void check(const Status& st, const char* what) {
  if (!st.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, st.error().message().c_str());
    std::exit(1);
  }
}

void build_library(const std::filesystem::path& path, int tracks) {
  check(db::init_database(path), "init");
  auto db = std::move(db::open_database(path)).value();
  {
    auto tx = std::move(db::Transaction::begin(db)).value();
    auto insert = std::move(db.prepare(
                                "INSERT INTO tracks (path, title, artist, album, album_artist, duration_seconds, "
                                "format, sample_rate, bit_depth, disc_number, track_number, bpm, genre, source_tags, "
                                "is_vinyl_rip, year, play_count, is_favorite, rating) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'flac', 44100, 16, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                                "?14, ?15, ?16)"))
                      .value();
    auto override_row =
        std::move(db.prepare("INSERT INTO track_metadata_overrides (track_path, title, album, year, bpm, genre, "
                             "source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'musicbrainz')"))
            .value();
    static const char* kGenres[] = {"Rock", "Jazz; Fusion", "Hip-Hop", "Electronic/House", "Classical", "R&B"};
    for (int i = 0; i < tracks; ++i) {
      const int artist = i / 120, album = i / 12, disc = (i / 6) % 2 + 1, number = i % 6 + 1;
      const std::string p =
          fmt::format("/music/Artist {:04}/Album {:05}/CD {}/{:02} Track {}.flac", artist, album, disc, number, i);
      check(insert.reset(), "reset");
      check(insert.bind_all(p, fmt::format("Track {} Ünïcödé", i), fmt::format("Artist {:04}", artist),
                            fmt::format("Album {:05}", album), fmt::format("Artist {:04}", artist), 180 + i % 200,
                            disc, number, 70 + i % 110, kGenres[i % 6], i % 17 == 0 ? "[\"vinyl-rip\"]" : "[]",
                            i % 17 == 0, 1960 + i % 60, i % 13, i % 9 == 0, i % 5 == 0 ? std::optional<int>(i % 5 + 1)
                                                                                      : std::nullopt),
            "bind");
      check(insert.run(), "insert");
      if (i % 10 == 0) {
        check(override_row.reset(), "reset");
        check(override_row.bind_all(p, fmt::format("Better Title {}", i), fmt::format("Album {:05}", album),
                                    1970 + i % 50, 120.4 + i % 7, "Drum & Bass"),
              "bind");
        check(override_row.run(), "override");
      }
    }
    check(tx.commit(), "commit");
  }
  for (int p = 0; p < 10; ++p) {
    std::vector<std::string> paths;
    for (int i = p; i < tracks; i += tracks / 50) paths.push_back(fmt::format(
        "/music/Artist {:04}/Album {:05}/CD {}/{:02} Track {}.flac", i / 120, i / 12, (i / 6) % 2 + 1, i % 6 + 1, i));
    check(db::insert_playlist(path, fmt::format("Mix {}", p), paths, std::nullopt).ok() ? Status{} : Error("playlist"),
          "playlist");
  }
  SavedPlaylistRule by_genre;
  by_genre.genre = "drum and bass";
  SavedPlaylistRule by_search;
  by_search.search = "track 1";
  by_search.year_from = 1980;
  check(db::insert_playlist(path, "Smart genre", {}, by_genre).ok() ? Status{} : Error("smart"), "smart");
  check(db::insert_playlist(path, "Smart search", {}, by_search).ok() ? Status{} : Error("smart"), "smart");
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("tamber-library-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const bool have_shell = platform::find_on_path("sqlite3").has_value();
  platform::MemorySecretStore secrets;

  fmt::print("{:>8} {:>14} {:>12} {:>12} {:>14} {:>8}\n", "tracks", "payload+json", "of which db", "json bytes",
             "sqlite3 shell", "ratio");
  for (int size : {10000, 100000}) {
    const auto path = dir / fmt::format("library-{}.sqlite", size);
    build_library(path, size);
    std::vector<double> total, load, shell;
    size_t bytes = 0;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = Clock::now();
      auto payload = db::load_bootstrap_payload(path, secrets);
      const auto t1 = Clock::now();
      if (!payload.ok()) {
        std::fprintf(stderr, "load: %s\n", payload.error().message().c_str());
        return 1;
      }
      const std::string json = bootstrap_payload_response(*payload);
      const auto t2 = Clock::now();
      bytes = json.size();
      load.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      total.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
      if (have_shell) {
        const auto s0 = Clock::now();
        auto out = platform::run_captured({"sqlite3", "-batch", "-cmd", ".output /dev/null", path.string(),
                                           db::library_track_query()});
        const auto s1 = Clock::now();
        if (!out.ok() || out->exit_code != 0) {
          std::fprintf(stderr, "sqlite3 shell failed\n");
          return 1;
        }
        shell.push_back(std::chrono::duration<double, std::milli>(s1 - s0).count());
      }
    }
    const double t = median_ms(total);
    if (have_shell) {
      const double s = median_ms(shell);
      fmt::print("{:>8} {:>11.1f} ms {:>9.1f} ms {:>12} {:>11.1f} ms {:>7.2f}x\n", size, t, median_ms(load), bytes, s,
                 t / s);
    } else {
      fmt::print("{:>8} {:>11.1f} ms {:>9.1f} ms {:>12} {:>14} {:>8}\n", size, t, median_ms(load), bytes,
                 "(no sqlite3)", "-");
    }
  }
  if (std::getenv("TAMBER_BENCH_KEEP") == nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  } else {
    fmt::print("kept {}\n", dir.string());
  }
  return 0;
}
