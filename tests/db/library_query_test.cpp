/*
 * Checks how the library is read from SQLite into the bootstrap payload: which value wins when a
 * track has overrides, how rows are sorted and counted, and how playlists are filled. Most tests
 * write rows with plain SQL and compare what load_bootstrap_payload or load_library_tracks
 * returns. The AlbumKeys tests need no database and call the naming rules behind the album count
 * directly. Those rules combine the folder, or failing that the source tags, with the lower-cased
 * album and artist names.
 */
#include "db/library_query.h"

#include <gtest/gtest.h>

#include "db/playlist_store.h"
#include "db/settings_store.h"
#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;
using testing::must;

class LibraryQueryTest : public DbTest {
 protected:
  BootstrapPayload payload() { return must(load_bootstrap_payload(path_, must(load_settings(path_)))); }
  // Reads the tracks alone, without settings or playlists, over a connection that stays open until
  // the list has been built.
  std::vector<Track> tracks() {
    auto db = connect();
    return must(load_library_tracks(db));
  }
};

TEST_F(LibraryQueryTest, EmptyLibraryStillFillsTheRestOfThePayload) {
  exec("UPDATE settings SET value = 'dark' WHERE key = 'theme'");
  const auto p = payload();
  EXPECT_TRUE(p.library.tracks.empty());
  // One check covers all three counts, since none of them can be negative and their sum is zero
  // only if each is.
  EXPECT_EQ(p.library.track_count + p.library.album_count + p.library.artist_count, 0u);
  EXPECT_EQ(p.settings.theme, ThemeMode::dark);
  EXPECT_TRUE(p.playlists.empty());
  EXPECT_EQ(p.playback_session, PlaybackSession{});
  EXPECT_FALSE(p.library_change.has_value());
}

TEST_F(LibraryQueryTest, MapsEveryColumnWithOverridesWinning) {
  // Track 17 has values that do not fit their fields and an override for most columns; track 18
  // has only a path and title, to show what missing values become. The override row leaves out
  // artist and track number, so those must still come from the file.
  exec(R"sql(
    INSERT INTO tracks (id, path, title, artist, album, album_artist, duration_seconds, format, sample_rate,
      bit_depth, disc_number, track_number, bpm, genre, source_tags, is_vinyl_rip, year, added_at, play_count,
      last_played_at, is_favorite, rating)
    VALUES (17, '/m/A/01.flac', 'File Title', 'File Artist', 'File Album', NULL, -1, 'flac', 4294967296 + 44100,
      280, 1, 2, 99.4, 'Rock', '["cd-rip"]', 0, 1999, '2024-01-01 10:00:00', 3, '2024-02-02T00:00:00Z', 1, 4);
    INSERT INTO track_metadata_overrides (track_path, title, album, album_artist, disc_number, bpm, genre,
      source_tags, year, source)
    VALUES ('/m/A/01.flac', 'Over Title', 'Over Album', 'Over AA', 2, 120.5, 'Jazz', '["Vinyl Rip"]', 2001, 'user');
    INSERT INTO album_primary_genres (album, album_artist, primary_genre) VALUES ('Over Album', 'Over AA', 'Fusion');
    INSERT INTO tracks (id, path, title) VALUES (18, '/m/B/x.mp3', 'Bare');
  )sql");
  const auto list = tracks();
  ASSERT_EQ(list.size(), 2u);

  // Fields not set here keep the defaults of Track, which is what the columns missing from the
  // insert have to turn into.
  Track bare;
  bare.id = "18";
  bare.path = "/m/B/x.mp3";
  bare.title = "Bare";
  bare.added_at = list[0].added_at;  // CURRENT_TIMESTAMP of the insert
  EXPECT_EQ(list[0], bare);  // empty album-artist key sorts first

  Track full;
  full.id = "17";
  full.path = "/m/A/01.flac";
  full.title = "Over Title";
  full.artist = "File Artist";
  full.album = "Over Album";
  full.album_artist = "Over AA";
  full.duration_seconds = UINT64_MAX;  // the stored bits, unsigned
  full.format = "flac";
  full.sample_rate = 44100;  // low 32 bits
  full.bit_depth = 24;       // low 8 bits
  full.disc_number = 2;
  full.track_number = 2;
  // The override of 120.5 wins over the file's 99.4 and is rounded up to a whole number.
  full.bpm = 121;
  full.bpm_overridden = true;
  full.genre = "Jazz";
  // Stored under the overridden names "Over Album" and "Over AA", so it is found only if the
  // lookup uses those and not the file's own album.
  full.primary_genre = "Fusion";
  full.source_tags = {"Vinyl Rip"};
  // The file's flag is 0; the tag "Vinyl Rip" from the override turns it on.
  full.is_vinyl_rip = true;
  full.year = 2001;
  full.added_at = "2024-01-01 10:00:00";
  full.play_count = 3;
  full.last_played_at = "2024-02-02T00:00:00Z";
  full.is_favorite = true;
  full.rating = 4;
  EXPECT_EQ(list[1], full);
}

TEST_F(LibraryQueryTest, VinylFlagFollowsTheEffectiveTags) {
  struct Case {
    const char* scanned_tags;
    int scanned_flag;
    // A null pointer and "[]" differ: the first leaves the scan's tags and flag in force, the
    // second replaces them with an empty list.
    const char* override_tags;  // nullptr: no override row
    bool vinyl;
    std::vector<std::string> tags;
  };
  const std::vector<Case> cases = {
      {"[]", 1, nullptr, true, {}},
      {"[\"lp\"]", 1, "[]", false, {}},                   // an override silences the scan's flag
      {"[]", 0, "[\" Vinyl Rip \"]", true, {" Vinyl Rip "}},
      {"[\"vinyl_rip\"]", 0, nullptr, false, {"vinyl_rip"}},
      {"[\"Needle-Drop\"]", 0, nullptr, true, {"Needle-Drop"}},
      {"not json", 1, nullptr, true, {}},                 // unreadable tags: empty list, flag kept
  };
  for (const auto& c : cases) {
    // Clears the overrides too, because they are tied to the path, and each case uses /m/a again.
    exec("DELETE FROM tracks; DELETE FROM track_metadata_overrides");
    auto db = connect();
    ASSERT_TRUE(db.execute("INSERT INTO tracks (path, title, source_tags, is_vinyl_rip) VALUES ('/m/a', 'a', ?1, ?2)",
                           c.scanned_tags, c.scanned_flag)
                    .ok());
    if (c.override_tags) {
      ASSERT_TRUE(
          db.execute("INSERT INTO track_metadata_overrides (track_path, source_tags) VALUES ('/m/a', ?1)", c.override_tags)
              .ok());
    }
    const auto t = tracks().at(0);
    EXPECT_EQ(t.is_vinyl_rip, c.vinyl) << c.scanned_tags << " / " << (c.override_tags ? c.override_tags : "none");
    EXPECT_EQ(t.source_tags, c.tags) << c.scanned_tags;
  }
}

TEST_F(LibraryQueryTest, OrderIsAlbumArtistAlbumDiscTrackTitlePath) {
  // The rows are inserted largely against the expected order, so returning them as stored would
  // fail. Within artist "a", /m/1 has no disc and precedes disc 1 despite its track number 9, /m/6
  // and /m/2 share a track number and are split by title S before T, and /m/3 on disc 2 comes
  // last.
  exec(R"sql(
    INSERT INTO tracks (path, title, artist, album, album_artist, disc_number, track_number) VALUES
      ('/m/5', 'T', 'b', 'X', NULL, 1, 1),
      ('/m/4', 'T', 'z', 'X', 'B', 1, 1),
      ('/m/3', 'T', 'a', 'X', 'a', 2, 1),
      ('/m/2', 'T', 'a', 'X', 'a', 1, 2),
      ('/m/1', 'T', 'a', 'X', 'a', NULL, 9),
      ('/m/0', 'T', NULL, NULL, NULL, NULL, NULL),
      ('/m/6', 'S', 'a', 'X', 'a', 1, 2);
    INSERT INTO track_metadata_overrides (track_path, artist) VALUES ('/m/5', 'A');
  )sql");
  std::vector<std::string> paths;
  for (const auto& t : tracks()) paths.push_back(t.path);
  // '' < 'A' (override artist beats the file's album artist) < 'B' < 'a';
  // no disc sorts as 0; then title, then path.
  EXPECT_EQ(paths, (std::vector<std::string>{"/m/0", "/m/5", "/m/4", "/m/1", "/m/6", "/m/2", "/m/3"}));
}

TEST_F(LibraryQueryTest, CountsTracksAlbumsAndArtists) {
  // "Night Songs" and "night songs " in one folder make one album, and the copy in another folder
  // makes a second. "CD 1" and "CD 2" are disc folders, so Box counts once, while "CD1" and "CD2"
  // are not and Two counts twice. A missing or blank album adds nothing.
  exec(R"sql(
    INSERT INTO tracks (path, title, artist, album, album_artist) VALUES
      ('/m/Night/1.flac', '1', 'ABBA', 'Night Songs', NULL),
      ('/m/Night/2.flac', '2', 'Abba', 'night songs ', NULL),
      ('/m/Copy/1.flac', '3', 'ABBA', 'Night Songs', NULL),
      ('/m/Box/CD 1/1.flac', '4', 'X', 'Box', NULL),
      ('/m/Box/CD 2/1.flac', '5', 'X', 'Box', NULL),
      ('/m/Two/CD1/1.flac', '6', 'X', 'Two', NULL),
      ('/m/Two/CD2/1.flac', '7', 'X', 'Two', NULL),
      ('/m/None/1.flac', '8', '', NULL, NULL),
      ('/m/Blank/1.flac', '9', NULL, '  ', NULL),
      ('/m/E/1.flac', '10', 'Solo', 'E', ''),
      ('/m/E/2.flac', '11', NULL, 'E', NULL);
    INSERT INTO track_metadata_overrides (track_path, artist) VALUES ('/m/None/1.flac', 'New');
  )sql");
  const auto lib = payload().library;
  EXPECT_EQ(lib.track_count, 11u);
  // Night Songs (one folder) + its copy + Box + Two twice + E under '' (both
  // tracks: the empty album artist wins over the artist "Solo").
  EXPECT_EQ(lib.album_count, 6u);
  EXPECT_EQ(lib.artist_count, 5u);  // ABBA, Abba, X, Solo and the override's New
  auto db = connect();
  // The payload's count and this SQL statement are separate ways to the same number, so a change
  // to one has to be matched in the other.
  EXPECT_EQ(must(query_count(db, kArtistCountQuery)), 5);  // the statement agrees
}

TEST_F(LibraryQueryTest, PayloadPlaylistsMatchAStandaloneLoad) {
  exec(R"sql(
    INSERT INTO tracks (path, title, artist, album, genre, year, bpm) VALUES
      ('/m/1', 'Love Song', 'Q', 'A', 'Rock', 1990, 115), ('/m/2', 'Other', 'Q', 'A', 'Jazz', 2005, 130),
      ('/m/3', 'Lovely', 'P', 'B', 'Rock/Pop', 1985, 89.6);
    INSERT INTO track_metadata_overrides (track_path, genre) VALUES ('/m/2', 'Rock & Roll');
  )sql");
  SavedPlaylistRule rock;
  rock.genre = "rock";
  // Both conditions must hold. "Love Song" matches the search but not the vibe at 115 BPM, which
  // leaves "Lovely".
  SavedPlaylistRule love;
  love.search = "love";
  love.vibe = "cruise";
  ASSERT_TRUE(insert_playlist(path_, "Rock", {}, rock).ok());
  ASSERT_TRUE(insert_playlist(path_, "Love", {}, love).ok());
  ASSERT_TRUE(insert_playlist(path_, "Manual", {"/m/3", "/m/1"}, std::nullopt).ok());
  const auto p = payload();
  // Covers the smart playlists as well: filling them from the tracks just read must select the
  // same paths in the same order as loading them alone.
  EXPECT_EQ(p.playlists, must(load_playlists(path_)));
  // Guards the indexes below. The playlists come back by name as Love, Manual, Rock, not in the
  // order they were inserted.
  ASSERT_EQ(p.playlists.size(), 3u);
  EXPECT_EQ(p.playlists[0].track_paths, (std::vector<std::string>{"/m/3"}));  // Love: 89.6 rounds to 90, cruise
  // Rock, in library order; "Rock & Roll" is another genre.
  EXPECT_EQ(p.playlists[2].track_paths, (std::vector<std::string>{"/m/3", "/m/1"}));
}

TEST_F(LibraryQueryTest, ValueOfTheWrongStorageClassFailsTheWholeRead) {
  // The first row is valid, which shows that a single bad value fails the whole read and that the
  // row is not simply skipped.
  exec("INSERT INTO tracks (path, title) VALUES ('/m/a', 'a'); "
       "INSERT INTO tracks (path, title, year) VALUES ('/m/b', 'b', 'nineteen')");
  auto r = load_bootstrap_payload(path_, must(load_settings(path_)));
  ASSERT_FALSE(r.ok());
  // The index and the expression come from the query's column list, so adding or moving a column
  // before the year changes this text.
  EXPECT_EQ(r.error().message(), "Invalid column type Text at index: 19, name: COALESCE(tmo.year, t.year)");
}

TEST(AlbumKeys, DiscFolderNames) {
  // A disc folder is a word such as CD, disc, disk or LP, then a separator, then a number; "Side"
  // takes a single letter instead. Separators around the name are ignored, even the ideographic
  // space U+3000, but "CD1" fails for lack of one in between.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"CD 1", true},       {"Disc_2", true},    {"LP-1", true},   {"disk.3", true},    {"Side A", true},
      {"side b", true},     {" CD  2 ", true},   {"disc 1 of 2", true}, {"cd 2 bonus 3", true},
      {"CD1", false},       {"disc2", false},    {"Side 1", false}, {"Side AB", false}, {"Bonus", false},
      {"cd", false},        {"cd ", false},      {"Disc one", false}, {"-cd_2", true},
      {"\xe3\x80\x80_Disc-3", true}, {"Vol 1", false},
  };
  for (const auto& [name, disc] : cases) EXPECT_EQ(is_disc_folder_name(name), disc) << name;
}

TEST(AlbumKeys, VariantKeys) {
  // Only the path is required, so each check below names just the inputs that matter to it.
  auto key = [](std::string path, std::vector<std::string> tags = {}, bool vinyl = false,
                std::optional<std::string> rel = std::nullopt) {
    Track t;
    t.path = std::move(path);
    t.source_tags = std::move(tags);
    t.is_vinyl_rip = vinyl;
    t.relative_path = std::move(rel);
    return album_variant_key(t);
  };
  // The slashes are unified, the text is lower-cased, and the "CD 2" folder is dropped, so all
  // discs of an album share one key.
  EXPECT_EQ(key("C:\\Music\\Album\\CD 2\\01.flac"), "folder:c:/music/album");
  EXPECT_EQ(key("/Música/ÁLBUM/Disc_1/01.flac"), "folder:música/álbum");
  EXPECT_EQ(key("/Music/CD 1/01.flac"), "folder:music");  // the album folder itself is kept
  EXPECT_EQ(key("/CD 1/01.flac"), "folder:cd 1");         // a one-part folder is never a disc folder
  EXPECT_EQ(key("//a//b.flac"), "folder:a");
  // Without a folder in the path the source tags are used, joined by a plus sign. The next two
  // checks go on to the vinyl flag alone and then to nothing at all.
  EXPECT_EQ(key("01.flac", {"CD", "Web"}), "source:cd+web");
  EXPECT_EQ(key("01.flac", {}, true), "source:vinyl-rip");
  EXPECT_EQ(key("01.flac"), "");
  // The relative path takes precedence: the folders of the full path do not appear in the key.
  EXPECT_EQ(key("/ignored/x/y.flac", {}, false, "Art/Alb/1.flac"), "folder:art/alb");
}

TEST(AlbumKeys, IdentityUsesFullUnicodeLowerCasing) {
  // All tracks share one path and so one folder key, which leaves the names as the only thing that
  // can tell albums apart.
  auto track = [](std::string album, std::optional<std::string> aa, std::optional<std::string> artist) {
    Track t;
    t.path = "/m/f/1.flac";
    t.album = std::move(album);
    t.album_artist = std::move(aa);
    t.artist = std::move(artist);
    return t;
  };
  // Σ at the end of a word lower-cases to the final ς, elsewhere to σ: whole-
  // text lower-casing tells "ΟΔΟΣ" from "οδοσ" and joins it with "οδος".
  const std::string sigma = "\xcf\x83", final_sigma = "\xcf\x82";
  EXPECT_EQ(count_albums({track("ΟΔΟΣ", "Χ", std::nullopt), track("οδο" + sigma, "χ", std::nullopt)}), 2u);
  // The bytes E2 80 83 are an em space. It is trimmed from the album, as is the blank before the
  // third track's artist, so all three tracks fall together.
  EXPECT_EQ(count_albums({track("ΟΔΟΣ", "Χ", std::nullopt), track("οδο" + final_sigma + "\xe2\x80\x83", "χ", std::nullopt),
                          track("Οδο" + final_sigma, " Χ", std::nullopt)}),
            1u);
  // The album artist when present (even empty), else the artist.
  EXPECT_EQ(count_albums({track("A", std::nullopt, "Χ"), track("a", "χ", "other")}), 1u);
  // An empty album artist counts as present and stays empty, while a missing one falls back to the
  // artist "Χ", which gives two different albums.
  EXPECT_EQ(count_albums({track("A", "", "Χ"), track("a", std::nullopt, "Χ")}), 2u);
  // A blank, empty or missing album title is not counted, whatever the artist.
  EXPECT_EQ(count_albums({track(" ", "", "Χ"), track("", std::nullopt, "Χ"), Track{}}), 0u);
}

}  // namespace
}  // namespace tamber::db
