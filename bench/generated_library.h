#pragma once
// A generated library for the benchmarks: tracks of 120-track artists in
// 12-track albums on two discs, overrides on a tenth, ten manual playlists
// and two smart ones.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/database.h"
#include "db/playlist_store.h"

namespace tamber::bench {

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

inline void build_library(const std::filesystem::path& path, int tracks) {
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

}  // namespace tamber::bench
