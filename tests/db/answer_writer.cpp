// Writes the library answers of a small real database, as the library cache
// assembles them, for the interface's answer reader to read
// (ui/src/native/writerAnswers.test.ts):
//   first.json   three tracks
//   second.json  the same after a rating edit of the middle track
//   third.json   the same after a scan added a track that sorts first
//
//   tamber_answer_writer <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/library_cache.h"
#include "db/scan_sync.h"
#include "db/settings_store.h"
#include "db/track_edits.h"

namespace {

using namespace tamber;

Track scanned(const std::string& path, const std::string& title, const std::string& artist, std::int64_t number) {
  Track t;
  t.path = path;
  t.title = title;
  t.artist = artist;
  t.album = "Album";
  t.album_artist = artist;
  t.disc_number = 1;
  t.track_number = number;
  t.duration_seconds = 200 + number;
  t.format = "flac";
  t.source_tags = {"vinyl"};
  return t;
}

Status write_answer(db::LibraryCache& cache, const std::filesystem::path& db_path, const std::filesystem::path& file) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto answer, cache.bootstrap_json(settings));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << answer;
  out.close();
  if (!out) return Error("Unable to write " + file.string());
  return {};
}

Status run(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error("Unable to create " + folder.string() + ": " + ec.message());
  const auto db_path = folder / "library.sqlite";
  TAMBER_TRY_STATUS(db::init_database(db_path));

  // Titles that hold the reader's markers and text outside ASCII: inside a
  // string the writer escapes the quotes, so no marker can be met there.
  std::vector<Track> tracks{
      scanned("/music/B/01.flac", R"(Marker {"id":"x"} and ],"track_count":9 inside)", "B", 1),
      scanned("/music/B/02.flac", "Caf\xC3\xA9 \xE2\x99\xAA", "B", 2),
      scanned("/music/B/03.flac", "Third", "B", 3),
  };
  TAMBER_TRY_STATUS(db::sync_scanned_tracks(db_path, "/music", tracks));
  db::LibraryCache cache(db_path);
  TAMBER_TRY_STATUS(write_answer(cache, db_path, folder / "first.json"));

  {
    auto edit = cache.begin_edit();
    TAMBER_TRY_STATUS(db::update_track_rating(db_path, "/music/B/02.flac", 4));
    edit.touch_track("/music/B/02.flac");
    edit.finish();
  }
  TAMBER_TRY_STATUS(write_answer(cache, db_path, folder / "second.json"));

  tracks.insert(tracks.begin(), scanned("/music/A/01.flac", "New", "A", 1));
  TAMBER_TRY_STATUS(db::sync_scanned_tracks(db_path, "/music", tracks));
  cache.invalidate();
  return write_answer(cache, db_path, folder / "third.json");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  if (auto st = run(argv[1]); !st.ok()) {
    std::fprintf(stderr, "%s\n", st.error().full_text().c_str());
    return 1;
  }
  return 0;
}
