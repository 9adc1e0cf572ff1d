// Writes the library answers of a small real database, as the library cache
// assembles them, for the interface's answer reader to read
// (ui/src/native/writerAnswers.test.ts):
//   first.json   three tracks
//   second.json  the same after a rating edit of the middle track
//   third.json   the same after a scan added a track that sorts first
//   second.told.json, third.told.json
//                each told against the one before as the window tells it
//   startup.json the start-up answer of a library past the delta's bound
//   after_startup.json, after_startup.told.json
//                its first edit, a rating in the middle, told against it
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
#include "shared/json/json_writer.h"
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

// Writes <name>.told.json: `answer`, named `name`, told against `last`.
Status write_told(const std::filesystem::path& folder, const std::string& name, const AnswerText& answer,
                  const std::pair<std::string, AnswerText>& last) {
  auto ops = answer_delta(last.second, track_list_of(last.second), answer);
  if (!ops) return Error(name + " could not be told against " + last.first);
  const nlohmann::json out{{"name", name}, {"base", last.first}, {"length", answer.size()}, {"ops", *ops}};
  return write_file(folder / (name + ".told.json"), out.dump());
}

// Writes <name>.json and, given the last answer, <name>.told.json; the
// answer, in its pieces as the window keeps it, becomes the last one.
Status write_answer(db::LibraryCache& cache, const std::filesystem::path& db_path, const std::filesystem::path& folder,
                    const std::string& name, std::optional<std::pair<std::string, AnswerText>>& last) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto answer, cache.bootstrap_answer(settings));
  TAMBER_TRY_STATUS(write_file(folder / (name + ".json"), answer.join()));
  if (last) TAMBER_TRY_STATUS(write_told(folder, name, answer, *last));
  last.emplace(name, std::move(answer));
  return {};
}

// The start-up answer as the local library writes it.
Result<AnswerText> startup_answer(db::LibraryCache& cache, const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(db_path));
  return cache.startup_answer(settings);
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

// A library whose answer differs from its start-up answer by more than
// kMaxDeltaBytes: its wrapping lies at both ends, so only the runs found
// between them tell the first edit in a little text.
Status write_startup_answers(const std::filesystem::path& folder) {
  const auto db_path = folder / "startup.sqlite";
  TAMBER_TRY_STATUS(db::init_database(db_path));
  std::vector<Track> tracks;
  for (std::int64_t i = 1; tracks.size() * 400 <= 2 * kMaxDeltaBytes; ++i)
    tracks.push_back(scanned("/music/S/" + std::to_string(i) + ".flac", "Song " + std::to_string(i), "S", i));
  TAMBER_TRY_STATUS(db::sync_scanned_tracks(db_path, "/music", tracks));
  db::LibraryCache cache(db_path);
  TAMBER_ASSIGN_OR_RETURN(auto startup_text, startup_answer(cache, db_path));
  TAMBER_TRY_STATUS(write_file(folder / "startup.json", startup_text.join()));
  const std::pair<std::string, AnswerText> startup{"startup", std::move(startup_text)};
  const std::string& middle = tracks[tracks.size() / 2].path;
  {
    auto edit = cache.begin_edit();
    TAMBER_TRY_STATUS(db::update_track_rating(db_path, middle, 5));
    edit.touch_track(middle);
    edit.finish();
  }
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto answer, cache.bootstrap_answer(settings));
  TAMBER_TRY_STATUS(write_file(folder / "after_startup.json", answer.join()));
  return write_told(folder, "after_startup", answer, startup);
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
  TAMBER_TRY_STATUS(write_answer(cache, db_path, folder, "third", last));
  return write_startup_answers(folder);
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
