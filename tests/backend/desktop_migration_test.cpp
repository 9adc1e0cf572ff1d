/*
 * Covers the steps that move a desktop library to the backend: matching local roots to server
 * roots, exporting the local database as JSON, reading the server's import counters, and writing
 * the combined summary. Root mapping and the two summaries are tested on plain values, while the
 * exports run on a temporary database supplied by the fixture's base class. Expected JSON is
 * compared as exact text, so key order and number format are part of what is checked.
 */
#include "backend/desktop_migration.h"

#include <gtest/gtest.h>

#include <regex>

#include "db/temp_db.h"

namespace tamber::backend {
namespace {

using Strings = std::vector<std::string>;

// An equal path wins first, comparing with either slash, with repeated or trailing separators
// ignored and the drive letter in any case. Otherwise the last folder name is compared without
// regard to case, and it must fit exactly one server root: "/srv/musik" and "/mnt/MUSIK/" both fit
// "Musik", so nothing is chosen. A bare root or ".." offers no folder name to compare.
TEST(RootMapping, ExactPathFirstThenOneFolderName) {
  struct Case {
    const char* local;
    Strings server;
    const char* target;  // nullptr: unmapped
  };
  // In the second "C:\Music" case a folder-name match stands first in the list, yet the equal path
  // after it wins, so order in the list does not decide. "MUSIC2" shows that a name which merely
  // starts alike does not fit.
  const Case cases[] = {
      {R"(C:\Music\Library)", {R"(D:\Media\Library)", R"(E:\Archive\Library)"}, nullptr},
      {R"(C:\Music\Library)", {"/srv/music/library"}, "/srv/music/library"},
      {R"(C:\Music)", {"/srv/Music", "C:/Music/"}, "C:/Music/"},
      {R"(c:\Music)", {R"(C:\\Music\\)"}, R"(C:\\Music\\)"},
      {R"(C:\)", {R"(D:\)"}, nullptr},
      {R"(C:\)", {"c:/"}, "c:/"},
      {"/home/u/Music", {"/srv/music", "/srv/other"}, "/srv/music"},
      {"/home/u/Music", {"/srv/MUSIC2"}, nullptr},
      {"/home/u/Musik", {"/srv/musik", "/mnt/MUSIK/"}, nullptr},
      {"/", {"/srv/music"}, nullptr},
      {"/home/u/..", {"/srv/.."}, nullptr},
      {"/home/u/Music", {"/home/u/music"}, "/home/u/music"},  // folder name, not exact: case differs
      {"/home/u/Music", {}, nullptr},
  };
  for (const auto& c : cases) {
    auto mapping = map_library_root(c.local, c.server);
    if (!c.target) {
      EXPECT_FALSE(mapping) << c.local;
      continue;
    }
    ASSERT_TRUE(mapping) << c.local;
    // Both sides keep the spelling they were given; normalising is for comparison only, so
    // "C:/Music/" comes back with its trailing slash.
    EXPECT_EQ(mapping->source_prefix, c.local);
    EXPECT_EQ(mapping->target_prefix, c.target) << c.local;
  }
  // Coverage is judged by the same loose path comparison: "/a//Music/" covers "/a/Music" and
  // "c:\y" covers "C:/y", which leaves "/b/x".
  EXPECT_EQ(collect_unmapped_roots({"/a/Music", "/b/x", "C:/y"}, {{"/a//Music/", "/srv/music"}, {R"(c:\y)", "/srv/y"}}),
            (Strings{"/b/x"}));
}

class ExportTest : public db::testing::DbTest {};

TEST_F(ExportTest, SeededDatabaseExportsEverySectionInOrder) {
  // The path "/m/gone.flac" has no row in tracks, so it must vanish from the exported playlist and
  // overrides. Playlist 8 has a rule and no stored tracks; its members are worked out during the
  // export, and the search "A" picks the first track. Images are inserted as b then A to show that
  // the export sorts them. The tags "not json" become an empty list, while NULL tags remain null.
  exec(R"sql(
    INSERT INTO tracks (path, title, added_at, play_count, last_played_at, is_favorite, rating)
      VALUES ('/m/a.flac', 'A', '2026-01-01 10:00:00', 3, '2026-02-01 09:00:00', 1, 4),
             ('/m/b.flac', 'B', '2026-01-02 10:00:00', 0, NULL, 0, NULL);
    INSERT INTO playlists (id, name, created_at, updated_at) VALUES
      (7, 'Hand made', '2026-01-03 00:00:00', '2026-01-04 00:00:00'),
      (8, 'Smart', '2026-01-05 00:00:00', '2026-01-06 00:00:00');
    INSERT INTO playlist_tracks VALUES (7, '/m/b.flac', 0), (7, '/m/a.flac', 1), (7, '/m/gone.flac', 2);
    INSERT INTO playlist_rules VALUES (8, '{"kind":"filtered_library","search":"A"}');
    INSERT INTO artist_images (name, url, fetched_at) VALUES ('b', NULL, 's1'), ('A', 'https://x/a.jpg', 's2');
    INSERT INTO artist_info VALUES ('Aster', 'desc', 'https://w', 'female', 's3');
    INSERT INTO album_info VALUES ('v2|night|aster', NULL, NULL, 's4');
    INSERT INTO album_primary_genres VALUES ('Night', 'Aster', 'Jazz', 's5');
    INSERT INTO track_metadata_overrides (track_path, bpm, source_tags, confidence, source, updated_at)
      VALUES ('/m/a.flac', 120, 'not json', 0.9, 'musicbrainz', 's6'),
             ('/m/b.flac', NULL, NULL, NULL, 'user', 's7'),
             ('/m/gone.flac', 1, '[]', NULL, 'user', 's8');
    INSERT INTO track_loudness VALUES ('/m/a.flac', -14.3, -1.0, 0.3, 1000, 1700000000, 2, 's9');
    INSERT INTO settings VALUES ('playback_session',
      '{"queue_paths":["/m/a.flac"],"base_queue_paths":[],"current_index":0,"position_seconds":12.5,"paused":true,"repeat_mode":"one","shuffle_enabled":false}');
  )sql");
  // The mapping is passed along as data only. Exported track paths keep their "/m" prefix and are
  // not rewritten to the server's.
  auto state = db::testing::must(export_desktop_state(path_, {{"/m", "/srv/m"}}));
  std::string body = serialize_desktop_state_export(state);
  // The session stamp is the database's clock, second precision.
  std::smatch stamp;
  // The session's time cannot be known beforehand, so it is captured and put into the expected
  // text. The anchor at the end of the body picks the session's stamp and not the updatedAt of a
  // playlist or override.
  ASSERT_TRUE(std::regex_search(body, stamp, std::regex(R"re("updatedAt":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"\}\}$)re")))
      << body;
  // The rule is a JSON document stored inside a JSON string, hence the escaped quotes. It is
  // written out again with every filter key, so those absent from the seeded rule appear as null.
  const std::string golden =
      R"({"sourceDatabasePath":")" + path_.string() + R"(","rootMappings":[{"sourcePrefix":"/m","targetPrefix":"/srv/m"}],)"
      R"("playlists":[{"id":"desktop-playlist-7","name":"Hand made","createdAt":"2026-01-03 00:00:00",)"
      R"("updatedAt":"2026-01-04 00:00:00","trackPaths":["/m/b.flac","/m/a.flac"],"ruleJson":null},)"
      R"({"id":"desktop-playlist-8","name":"Smart","createdAt":"2026-01-05 00:00:00","updatedAt":"2026-01-06 00:00:00",)"
      R"("trackPaths":["/m/a.flac"],"ruleJson":"{\"kind\":\"filtered_library\",\"search\":\"A\",\"artist\":null,)"
      R"(\"genre\":null,\"vibe\":null,\"year_from\":null,\"year_to\":null}"}],)"
      R"("artistImages":[{"name":"A","url":"https://x/a.jpg","fetchedAt":"s2"},{"name":"b","url":null,"fetchedAt":"s1"}],)"
      R"("artistInfos":[{"name":"Aster","description":"desc","sourceUrl":"https://w","gender":"female","fetchedAt":"s3"}],)"
      R"("albumInfos":[{"key":"v2|night|aster","description":null,"sourceUrl":null,"fetchedAt":"s4"}],)"
      R"("albumPrimaryGenres":[{"album":"Night","albumArtist":"Aster","primaryGenre":"Jazz","updatedAt":"s5"}],)"
      R"("trackMetadataOverrides":[{"trackPath":"/m/a.flac","title":null,"artist":null,"album":null,"albumArtist":null,)"
      R"("discNumber":null,"trackNumber":null,"bpm":120,"genre":null,"sourceTags":[],"year":null,"recordingMbid":null,)"
      R"("releaseTrackMbid":null,"releaseMbid":null,"releaseGroupMbid":null,"confidence":0.9,"source":"musicbrainz",)"
      R"("updatedAt":"s6"},{"trackPath":"/m/b.flac","title":null,"artist":null,"album":null,"albumArtist":null,)"
      R"("discNumber":null,"trackNumber":null,"bpm":null,"genre":null,"sourceTags":null,"year":null,"recordingMbid":null,)"
      R"("releaseTrackMbid":null,"releaseMbid":null,"releaseGroupMbid":null,"confidence":null,"source":"user",)"
      R"("updatedAt":"s7"}],)"
      R"("trackLoudness":[{"trackPath":"/m/a.flac","integratedLufs":-14.3,"truePeakDb":-1.0,"targetGainDb":0.3,)"
      R"("fileSize":1000,"fileModifiedAt":1700000000,"analysisVersion":2,"analyzedAt":"s9"}],)"
      R"("trackAppState":[{"trackPath":"/m/a.flac","favorite":true,"rating":4,"playCount":3,)"
      R"("lastPlayedAt":"2026-02-01 09:00:00","dateAdded":"2026-01-01 10:00:00"},{"trackPath":"/m/b.flac",)"
      R"("favorite":false,"rating":null,"playCount":0,"lastPlayedAt":null,"dateAdded":"2026-01-02 10:00:00"}],)"
      R"("playbackSession":{"queuePaths":["/m/a.flac"],"baseQueuePaths":[],"currentIndex":0,"positionSeconds":12.5,)"
      R"("paused":true,"repeatMode":"one","shuffleEnabled":false,"updatedAt":")" + stamp[1].str() + R"("}})";
  EXPECT_EQ(body, golden);
}

// With no saved session the export still carries one with default values, so the receiver finds
// the same sections as in a full export. The match stops before the session's time, which changes
// from run to run.
TEST_F(ExportTest, EmptyDatabaseStillExportsTheEmptySession) {
  std::string body = serialize_desktop_state_export(db::testing::must(export_desktop_state(path_, {})));
  // The zero position is written as 0.0, keeping it recognisable as a fractional number.
  EXPECT_NE(body.find(R"("rootMappings":[],"playlists":[],"artistImages":[],"artistInfos":[],"albumInfos":[],)"
                      R"("albumPrimaryGenres":[],"trackMetadataOverrides":[],"trackLoudness":[],"trackAppState":[],)"
                      R"("playbackSession":{"queuePaths":[],"baseQueuePaths":[],"currentIndex":0,)"
                      R"("positionSeconds":0.0,"paused":false,"repeatMode":"off","shuffleEnabled":false,)"),
            std::string::npos)
      << body;
}

// The counters run from 1 to 14, each value used once, so two fields swapped in reading or writing
// would show. The text has no braces and no source path; each test adds what it needs around it.
const std::string kCounters =
    R"("playlistsImported":1,"playlistTracksImported":2,"playlistTracksMissing":3,"artistImagesImported":4,)"
    R"("artistInfosImported":5,"albumInfosImported":6,"albumPrimaryGenresImported":7,)"
    R"("trackMetadataOverridesImported":8,"trackMetadataOverridesMissing":9,"trackLoudnessImported":10,)"
    R"("trackLoudnessMissing":11,"trackAppStateImported":12,"trackAppStateMissing":13,)"
    R"("playbackSessionImported":true,"playbackSessionTracksMissing":14)";

TEST(ImportSummary, ReadsTheCountersAndNamesWhatIsWrong) {
  auto full = deserialize_raw_tamber_backend_import_summary(R"({"sourceDatabasePath":"/x",)" + kCounters + "}");
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_EQ(full->source_database_path, "/x");
  EXPECT_EQ(full->playback_session_tracks_missing, 14u);
  // The source path may be missing and unknown keys are skipped, whereas the counters themselves
  // are required.
  auto without_path = deserialize_raw_tamber_backend_import_summary("{" + kCounters + ",\"extra\":[1]}");
  ASSERT_TRUE(without_path.ok());
  EXPECT_FALSE(without_path->source_database_path);
  // The array form has sixteen places, with null standing in for the source path and the flag
  // second from last.
  auto array = deserialize_raw_tamber_backend_import_summary("[null,1,2,3,4,5,6,7,8,9,10,11,12,13,false,14]");
  ASSERT_TRUE(array.ok()) << array.error().message();

  struct Case {
    std::string text;
    std::string contains;
  };
  // Several bodies are made from the valid counters by changing one thing, so the error can have
  // no other cause. The flag is removed or turned into the number 1, which is not accepted as a
  // boolean, and the first counter is made negative. The snake_case key is unknown to this reader,
  // so the first required counter is reported missing.
  const Case failures[] = {
      {R"({"playlists_imported":1})", "missing field `playlistsImported`"},
      {"{" + std::regex_replace(kCounters, std::regex(R"(,"playbackSessionImported":true)"), "") + "}",
       "missing field `playbackSessionImported`"},
      {"{" + std::regex_replace(kCounters, std::regex("true"), "1") + "}", "a boolean"},
      {"{" + std::regex_replace(kCounters, std::regex(R"("playlistsImported":1)"), R"("playlistsImported":-1)") + "}",
       "usize"},
      {"[null,1,2,3,4,5,6,7,8,9,10,11,12,13,false]",
       "invalid length 15, expected struct RawTamberBackendImportSummary with 16 elements"},
      {"null", "struct RawTamberBackendImportSummary"},
      {"", ""},
  };
  for (const auto& c : failures) {
    auto read = deserialize_raw_tamber_backend_import_summary(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    // Looks for a fragment because the message may also carry the position of the fault.
    EXPECT_NE(read.error().message().find(c.contains), std::string::npos) << c.text << " → " << read.error().message();
  }
}

// The incoming counters are camelCase and leave in snake_case, but the root mappings keep the
// camelCase they have in the export. Renaming either side would change what the reader of this
// answer receives.
TEST(MigrationSummary, KeepsCamelCaseMappingsInsideASnakeCaseAnswer) {
  auto summary = *deserialize_raw_tamber_backend_import_summary("{" + kCounters + "}");
  // The status arrives as finished JSON text and is embedded as an object, not quoted as a string.
  // The absent source path is written as null, so the key is there in either case.
  EXPECT_EQ(serialize_backend_migration_summary(R"({"reachable":true})", {{"/m", "/srv/m"}}, {"/other"}, summary),
            R"({"backend_status":{"reachable":true},"root_mappings":[{"sourcePrefix":"/m","targetPrefix":"/srv/m"}],)"
            R"("unmapped_roots":["/other"],"import_summary":{"source_database_path":null,"playlists_imported":1,)"
            R"("playlist_tracks_imported":2,"playlist_tracks_missing":3,"artist_images_imported":4,)"
            R"("artist_infos_imported":5,"album_infos_imported":6,"album_primary_genres_imported":7,)"
            R"("track_metadata_overrides_imported":8,"track_metadata_overrides_missing":9,)"
            R"("track_loudness_imported":10,"track_loudness_missing":11,"track_app_state_imported":12,)"
            R"("track_app_state_missing":13,"playback_session_imported":true,"playback_session_tracks_missing":14}})");
}

}  // namespace
}  // namespace tamber::backend
