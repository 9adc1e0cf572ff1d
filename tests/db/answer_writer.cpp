// Writes the library answers of a small real database, as the library cache
// assembles them, for the interface's answer reader to read
// (ui/src/native/writerAnswers.test.ts):
//   first.json   three tracks
//   second.json  the same after a rating edit of the middle track
//   third.json   the same after a scan added a track that sorts first
//   second.told.json, third.told.json
//                each told against the one before as the window tells it
//   markers.json the writer's markers the reader relies on
//
//   tamber_answer_writer <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/library_cache.h"
#include "db/scan_sync.h"
#include "db/settings_store.h"
#include "db/track_edits.h"
#include "shared/answer_delta.h"
#include "shared/model/bootstrap.h"
#include "shared/runtime.h"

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

Status write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return Error("Unable to write " + file.string());
  return {};
}

// Writes <name>.json and, given the last answer, <name>.told.json; the
// answer, in its pieces as the window keeps it, becomes the last one.
Status write_answer(db::LibraryCache& cache, const std::filesystem::path& db_path, const std::filesystem::path& folder,
                    const std::string& name, std::optional<std::pair<std::string, AnswerText>>& last) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto answer, cache.bootstrap_answer(settings));
  TAMBER_TRY_STATUS(write_file(folder / (name + ".json"), answer.join()));
  if (last) {
    auto ops = answer_delta(last->second, track_list_of(last->second), answer);
    if (!ops) return Error(name + " could not be told against " + last->first);
    const nlohmann::json told{{"name", name}, {"base", last->first}, {"length", answer.size()}, {"ops", *ops}};
    TAMBER_TRY_STATUS(write_file(folder / (name + ".told.json"), told.dump()));
  }
  last.emplace(name, std::move(answer));
  return {};
}

Status write_markers(const std::filesystem::path& folder) {
  using namespace answer_markers;
  const nlohmann::json markers{{"TRACK_START", kTrackStart},
                               {"LIST_START", kTrackListStart},
                               {"LIST_START_WITHIN", kTrackListStartWithin},
                               {"LIST_END", kTrackListEnd},
                               {"LAST_MEMBER", kLastMember}};
  return write_file(folder / "markers.json", markers.dump());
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
  TAMBER_TRY_STATUS(write_markers(folder));
  db::LibraryCache cache(db_path);
  std::optional<std::pair<std::string, AnswerText>> last;
  TAMBER_TRY_STATUS(write_answer(cache, db_path, folder, "first", last));

  {
    auto edit = cache.begin_edit();
    TAMBER_TRY_STATUS(db::update_track_rating(db_path, "/music/B/02.flac", 4));
    edit.touch_track("/music/B/02.flac");
    edit.finish();
  }
  TAMBER_TRY_STATUS(write_answer(cache, db_path, folder, "second", last));

  tracks.insert(tracks.begin(), scanned("/music/A/01.flac", "New", "A", 1));
  TAMBER_TRY_STATUS(db::sync_scanned_tracks(db_path, "/music", tracks));
  cache.invalidate();
  return write_answer(cache, db_path, folder, "third", last);
}

}  // namespace

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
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
