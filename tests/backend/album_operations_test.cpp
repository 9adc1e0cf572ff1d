/*
 * Runs album lookup, album edits, album descriptions, metadata refresh and write-behind tasks
 * against a fake HTTP server that gives canned replies and records what it is asked. The fixture
 * sets up a small library in which several albums share a title, so tests can see which one an
 * operation picks. Checks cover the returned value and the requests sent, in order, because an
 * extra or missing request is a failure too. Errors are forced by replacing a canned reply, and
 * the request log is cleared before a later call is judged on its own traffic.
 */
#include "backend/album_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backend/album_lookup.h"
#include "backend/album_write_behind.h"
#include "backend/backend_test_support.h"
#include "backend/request_frame.h"
#include "support/fake_http_server.h"

namespace tamber::backend {
namespace {

using backend::testing::backend_settings;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

// Holds just the three fields a status reply must have; the rest may be absent.
const char* kStatus = R"({"enabled":true,"scanning":false,"rootsConfigured":0})";
// The queued s2 serves as a marker: a payload that carries it must have been read from this reply
// after an edit.
const char* kBootstrap =
    R"({"library":{"tracks":[],"track_count":0,"album_count":0,"artist_count":0},"playlists":[],)"
    R"("playback_session":{"queue_paths":["tamber-track:s2"]}})";

// Two albums of one title and artist; the second holds the edited tracks.
class AlbumServer : public ::testing::Test {
 protected:
  // A later reply for the same route takes the place of an earlier one. Tests rely on this to
  // break one route, and may call SetUp again to restore all of them.
  void SetUp() override {
    server_.reply("GET", "/api/tamber/status", FakeReply::json(kStatus));
    server_.reply("GET", "/api/tamber/desktop/bootstrap", FakeReply::json(kBootstrap));
    // All three titles are equal once trimmed and case-folded. The first has another artist, so it
    // is chosen just when no artist is asked for. The other two differ in key (name or title),
    // letter case and padding, and both match "Aster Lane".
    server_.reply("GET", "/api/albums",
                  FakeReply::json(R"([{"id":"other","name":"Night Songs","artist":"Someone"},)"
                                  R"({"id":"al 1","name":"night songs ","artist":"Aster Lane"},)"
                                  R"({"id":"al-2","title":"Night Songs","artist":" ASTER LANE"}])"));
    // The id "al 1" contains a space, so its page has to be requested with the space
    // percent-encoded; an unencoded target would miss this reply.
    server_.reply("GET", "/api/album/al%201", FakeReply::json(R"({"album":{"song":[{"id":"s1"}]}})"));
    server_.reply("GET", "/api/album/al-2", FakeReply::json(R"({"album":{"song":[{"id":"s2"},{"id":"s3"}]}})"));
    // One edit route answers with no body and the next with text that is not JSON. Both edits must
    // still succeed, so the answer to a POST is judged by its status and not parsed.
    server_.reply("POST", "/api/albums/genre", FakeReply::text(204, ""));
    server_.reply("POST", "/api/albums/source-tags", FakeReply::text(200, "ignored"));
  }
  // Lists the recorded requests as "METHOD target" in order of arrival, so one comparison proves
  // the order and the absence of extra requests.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  AppSettings settings() const { return backend_settings(server_.url()); }

  FakeHttpServer server_;
  const std::optional<std::string> artist_ = "Aster Lane";
};

// An album's name is compared when it is present, and its title only when the name is absent. A
// blank requested artist counts as no artist, but a real one must equal the album's artist in
// full: an album without an artist fails, and so does "Aster Lane X". Folding stops at ASCII, so a
// capital and a small accented E stay different. An album with neither name nor title compares as
// empty text, which a title of one space equals after trimming.
TEST(BackendAlbumMatch, TitlesAndArtistsCompareTrimmedWithAsciiCaseFolded) {
  // The values are placed by position, so name and title must keep this order or the fallback
  // cases would test the opposite rule.
  auto album = [](std::optional<std::string> name, std::optional<std::string> title, std::optional<std::string> artist) {
    return RawSubsonicAlbum{"id", std::move(name), std::move(title), std::nullopt, std::move(artist)};
  };
  const struct {
    RawSubsonicAlbum album;
    std::string title;
    std::optional<std::string> artist;
    bool matches;
  } cases[] = {
      {album("Night Songs", std::nullopt, "Aster Lane"), "  night SONGS ", " aster lane", true},
      {album("", "Night Songs", std::nullopt), "Night Songs", std::nullopt, false},  // a held empty name wins
      {album(std::nullopt, "Night Songs", std::nullopt), "Night Songs", std::nullopt, true},
      {album("\u00C9t\u00E9", std::nullopt, std::nullopt), "\u00E9t\u00E9", std::nullopt, false},
      {album("Night Songs", std::nullopt, std::nullopt), "Night Songs", "  ", true},
      {album("Night Songs", std::nullopt, std::nullopt), "Night Songs", "Aster Lane", false},
      {album("Night Songs", std::nullopt, "Aster Lane X"), "Night Songs", "Aster Lane", false},
      {RawSubsonicAlbum{"id", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, " ", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // A missing artist prints as "-", which keeps it apart from the blank artist in the failure
    // text.
    EXPECT_EQ(match_backend_album(c.album, c.title, c.artist), c.matches) << c.title << " / " << c.artist.value_or("-");
  }
}

TEST_F(AlbumServer, TrackIdsChooseAmongMatchingAlbumsPageByPage) {
  const auto client = build_backend_client();
  ASSERT_TRUE(client.ok());
  // The plain file path gives no track id. The last reference gives " s1" with its blank, which is
  // not the "s1" on the first page; trimming it would make "al 1" win. The s3 on the second page
  // therefore decides for "al-2".
  auto found = find_backend_album(*client, settings(), server_.url(), "Night Songs", artist_,
                                  {"/music/a.flac", "tamber-track:s3", "tamber-track: s1"});
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(found->id, "al-2");
  // Pages are read in list order, and the album by the other artist is never opened because it
  // failed the match on the list alone.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/albums", "GET /api/album/al%201", "GET /api/album/al-2"}));

  // Without references: the first matching album, no page.
  server_.clear_requests();
  found = find_backend_album(*client, settings(), server_.url(), "Night Songs", artist_, {"/music/a.flac"});
  EXPECT_EQ(found->id, "al 1");
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /api/albums"});

  // References no album holds: the first, after every page.
  server_.clear_requests();
  found = find_backend_album(*client, settings(), server_.url(), "Night Songs", artist_, {"tamber-track:zz"});
  EXPECT_EQ(found->id, "al 1");
  // The three requests are the list and the pages of the two matching albums.
  EXPECT_EQ(server_.requests().size(), 3u);

  EXPECT_EQ(find_backend_album(*client, settings(), server_.url(), "Day Songs", artist_, {}).error().message(),
            "Album not found in Tamber backend");

  // A failed page fails the lookup although the next album holds the track.
  server_.reply("GET", "/api/album/al%201", FakeReply::text(404, ""));
  // The first page is needed before the second can be tried, so its 404 ends the search. The
  // message keeps the encoded route.
  EXPECT_EQ(find_backend_album(*client, settings(), server_.url(), "Night Songs", artist_, {"tamber-track:s2"})
                .error()
                .message(),
            "Tamber backend request to /api/album/al%201 failed with 404 Not Found");
}

// One bad value spoils the whole reply instead of dropping a single song or album. The cases are a
// numeric id, one field given under two accepted spellings, a fractional bpm, and an album without
// its song list.
TEST_F(AlbumServer, UnreadableListsAndPagesNameTheirRoute) {
  const auto client = build_backend_client();
  ASSERT_TRUE(client.ok());
  const struct {
    std::string route;
    std::string body;
  } cases[] = {
      {"/api/albums", R"([{"id":7,"name":"Night Songs"}])"},
      {"/api/album/al%201", R"({"album":{"song":[{"id":"s1","sampleRate":44100,"sample_rate":44100}]}})"},
      {"/api/album/al%201", R"({"album":{"song":[{"id":"s1","bpm":120.5}]}})"},
      {"/api/album/al%201", R"({"album":{}})"},
  };
  for (const auto& c : cases) {
    // Undoes the previous case. Without it the broken album list of the first case would remain,
    // and the page cases would fail on the list and name the wrong route.
    SetUp();
    server_.reply("GET", c.route, FakeReply::json(c.body));
    // The reference is what makes the lookup open pages; with no references it would settle on the
    // first match and never read the broken page.
    auto found = find_backend_album(*client, settings(), server_.url(), "Night Songs", artist_, {"tamber-track:s2"});
    ASSERT_FALSE(found.ok()) << c.body;
    EXPECT_EQ(found.error().message(), "Tamber backend returned unreadable JSON for " + c.route) << c.body;
  }
}

TEST_F(AlbumServer, GenreAndSourceTagEditsPostOnceForTheChosenAlbumThenReload) {
  // Both tracks are on the second matching page, so the edit goes to "al-2". The absent genre is
  // sent as an explicit null and not left out of the body.
  auto payload = save_backend_album_genre(settings(), "Night Songs", artist_, std::nullopt,
                                          {"tamber-track:s2", "tamber-track:s3"}, MetadataEditMode::tamber_only);
  ASSERT_TRUE(payload.ok()) << payload.error().message();
  EXPECT_EQ(payload->playback_session.queue_paths, std::vector<std::string>{"tamber-track:s2"});
  auto posts = server_.requests_to("POST", "/api/albums/genre");
  // Two referenced tracks still make one POST, because the edit addresses the album and not its
  // tracks.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"id":"al-2","genre":null,"mode":"tamber_only"})");
  EXPECT_EQ(targets().back(), "GET /api/tamber/desktop/bootstrap");

  // With no references the first matching album, "al 1", takes the edit. An empty tag list travels
  // as [], unlike the absent genre, which travels as null.
  ASSERT_TRUE(save_backend_album_source_tags(settings(), "Night Songs", artist_, {}, {},
                                             MetadataEditMode::write_to_files)
                  .ok());
  EXPECT_EQ(server_.requests_to("POST", "/api/albums/source-tags").at(0).body,
            R"({"id":"al 1","sourceTags":[],"mode":"write_to_files"})");

  server_.clear_requests();
  EXPECT_EQ(save_backend_album_genre(settings(), "Lost", std::nullopt, " Jazz ", {}, MetadataEditMode::tamber_only)
                .error()
                .message(),
            "Album not found in Tamber backend");
  // A failed lookup ends the operation: nothing is posted and no reload is tried.
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /api/albums"});

  // The write stands when the reload fails; the reload's error is the answer.
  server_.reply("GET", "/api/tamber/status", FakeReply::text(500, ""));
  // No artist is given, so the title alone decides and "other", first in the list, is edited. The
  // failing status route stops the reload after the POST has been recorded.
  auto reloaded = save_backend_album_genre(settings(), "Night Songs", std::nullopt, "Jazz", {},
                                           MetadataEditMode::tamber_only);
  EXPECT_FALSE(reloaded.ok());
  EXPECT_EQ(server_.requests_to("POST", "/api/albums/genre").back().body,
            R"({"id":"other","genre":"Jazz","mode":"tamber_only"})");
}

TEST_F(AlbumServer, AlbumDescriptionComesFromTheFirstMatchingAlbumsPage) {
  // An info object, even an empty one, gives a description record marked "backend", while null or
  // missing info gives none. Empty notes are kept as empty text. The key source_url is not
  // recognised, so only sourceUrl fills the link.
  const struct {
    std::string page;
    std::optional<AlbumInfo> expected;
  } cases[] = {
      {R"({"album":{"song":[]},"info":{"notes":"Recorded live.","source_url":"skipped"}})",
       AlbumInfo{"Recorded live.", std::nullopt, "backend"}},
      {R"({"album":{"song":[]},"info":{"notes":"","sourceUrl":"https://s"}})", AlbumInfo{"", "https://s", "backend"}},
      {R"({"album":{"song":[]},"info":{}})", AlbumInfo{std::nullopt, std::nullopt, "backend"}},
      {R"({"album":{"song":[]},"info":null})", std::nullopt},
      {R"({"album":{"song":[]}})", std::nullopt},
  };
  for (const auto& c : cases) {
    server_.reply("GET", "/api/album/al%201", FakeReply::json(c.page));
    // No track references are passed, so the first match is used and replacing the page of "al 1"
    // is enough for each case.
    auto info = fetch_backend_album_info(settings(), "Night Songs", artist_);
    ASSERT_TRUE(info.ok()) << info.error().message();
    EXPECT_EQ(*info, c.expected) << c.page;
  }
  server_.clear_requests();
  // Unlike an edit, a description for an unknown album is a success with no value, not an error.
  auto none = fetch_backend_album_info(settings(), "Day Songs", std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /api/albums"});
}

TEST(BackendAlbumSongs, SongsBecomeTracksWithReferencePaths) {
  auto song = [](std::optional<double> duration, std::optional<double> duration_seconds) {
    RawSubsonicTrack s;
    s.id = "9";
    s.duration = duration;
    s.duration_seconds = duration_seconds;
    return s;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Durations round to whole seconds with halves going up: 241.5 gives 242 and 241.4 gives 241.
  // duration wins over duration_seconds when both are present, so 10 and 99 give 10. Negative and
  // NaN values become 0 and 1e30 becomes the largest 64-bit value; these need handling before the
  // cast, since converting a double outside the integer's range is undefined in C++.
  const struct {
    std::optional<double> duration, duration_seconds;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {241.5, std::nullopt, 242}, {241.4, std::nullopt, 241},   {-3, std::nullopt, 0},
      {nan, std::nullopt, 0},     {std::nullopt, 200.5, 201},   {10, 99, 10},
      {std::nullopt, std::nullopt, std::nullopt},               {1e30, std::nullopt, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collect_metadata_refresh_track_ids({song(c.duration, c.duration_seconds)}).at(0).duration_seconds,
              c.expected);
  }

  RawSubsonicTrack full;
  // The leading blank must survive in both the id and the path, because references are compared
  // exactly when an album is looked up.
  full.id = " 5";
  full.title = "Five";
  full.album_artist = "Aster Lane";
  full.suffix = "flac";
  full.track = 3;
  full.sample_rate = 96000;
  full.source_tags = std::vector<std::string>{"vinyl-rip"};
  full.is_vinyl_rip = true;
  const auto tracks = collect_metadata_refresh_track_ids({song(std::nullopt, std::nullopt), full});
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].path, "tamber-track:9");
  // A song without a title shows its reference path instead of empty text.
  EXPECT_EQ(tracks[0].title, "tamber-track:9");
  EXPECT_TRUE(tracks[0].source_tags.empty());
  EXPECT_FALSE(tracks[0].bpm_overridden);
  EXPECT_EQ(tracks[0].play_count, 0);
  EXPECT_FALSE(tracks[0].rating || tracks[0].album_id || tracks[0].added_at || tracks[0].relative_path);
  EXPECT_EQ(tracks[1].id, " 5");
  EXPECT_EQ(tracks[1].path, "tamber-track: 5");
  EXPECT_EQ(tracks[1].format, "flac");
  EXPECT_EQ(tracks[1].track_number, 3);
  EXPECT_EQ(tracks[1].album_artist, "Aster Lane");
  EXPECT_TRUE(tracks[1].is_vinyl_rip);
  EXPECT_TRUE(collect_metadata_refresh_track_ids({}).empty());
}

TEST_F(AlbumServer, MetadataRefreshPostsEveryOverrideKeyedByServerId) {
  server_.reply("POST", "/api/tamber/desktop/album-metadata-refresh", FakeReply::text(204, ""));
  db::TrackMetadataOverride row;
  row.track_path = "tamber-track:s2";
  row.title = "One";
  row.track_number = 1;
  row.release_mbid = "r-1";
  row.confidence = 0.95;
  ASSERT_TRUE(submit_album_metadata_refresh(settings(), {row}).ok());
  // The POST is the first request, so no album lookup precedes it. The id is the track path
  // without its "tamber-track:" prefix, and unset fields are written as null.
  EXPECT_EQ(server_.requests().at(0).body,
            R"({"overrides":[{"id":"s2","title":"One","artist":null,"album":null,"albumArtist":null,)"
            R"("discNumber":null,"trackNumber":1,"bpm":null,"genre":null,"year":null,"recordingMbid":null,)"
            R"("releaseTrackMbid":null,"releaseMbid":"r-1","releaseGroupMbid":null,"confidence":0.95}]})");

  server_.clear_requests();
  db::TrackMetadataOverride local = row;
  local.track_path = "/music/one.flac";
  // One local path rejects the whole batch, although the other row is valid. The check comes
  // before any sending, so the server never receives half a refresh.
  EXPECT_EQ(submit_album_metadata_refresh(settings(), {row, local}).error().message(),
            "Invalid backend track reference in metadata refresh");
  EXPECT_TRUE(server_.requests().empty());

  // Without references the tracks come from "al 1", whose page holds the single song s1. Here an
  // unknown album is an error, unlike in the description lookup.
  auto tracks = load_backend_album_tracks(settings(), "Night Songs", artist_);
  ASSERT_TRUE(tracks.ok()) << tracks.error().message();
  ASSERT_EQ(tracks->size(), 1u);
  EXPECT_EQ(tracks->at(0).path, "tamber-track:s1");
  EXPECT_EQ(load_backend_album_tracks(settings(), "Day Songs", artist_).error().message(),
            "Album not found in Tamber backend");
}

// The outcome of a task is observed through its two callbacks: a success hands the reloaded
// library to store and reports nothing, and a failure reports one line.
TEST_F(AlbumServer, WriteBehindTasksStoreTheServersLibraryOrReportOneLine) {
  std::vector<std::string> lines;
  auto report = [&](const std::string& line) { lines.push_back(line); };
  std::vector<BootstrapPayload> stored;
  auto store = [&](const std::filesystem::path&, BootstrapPayload p) -> Status {
    stored.push_back(std::move(p));
    return {};
  };
  // The blanks around the genre must reach the server unchanged, as the posted body below shows.
  AlbumGenreTaskInput genre{settings(), "Night Songs", artist_, {"tamber-track:s3"}, " Soul ",
                            MetadataEditMode::tamber_only, "/db"};
  save_backend_album_genre_task(genre, store, report);
  EXPECT_TRUE(lines.empty());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(server_.requests_to("POST", "/api/albums/genre").at(0).body,
            R"({"id":"al-2","genre":" Soul ","mode":"tamber_only"})");

  AlbumGenreTaskInput missing = genre;
  missing.album = "Day Songs";
  save_backend_album_genre_task(missing, store, report);
  AlbumGenreTaskInput unreachable = genre;
  // Nothing is expected to listen on port 1 of the local machine, so the connection itself fails
  // and no HTTP status is involved.
  unreachable.settings = backend_settings("http://127.0.0.1:1");
  save_backend_album_genre_task(unreachable, store, report);
  AlbumSourceTagsTaskInput tags{settings(), "Night Songs", artist_, {}, {"cd-rip"}, MetadataEditMode::tamber_only, "/db"};
  // The server accepts this edit and only the local store fails, so the report speaks of caching
  // the result and not of saving the tags.
  save_backend_album_source_tags_task(tags, [](const std::filesystem::path&, BootstrapPayload) -> Status {
    return Error("disk full");
  }, report);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Failed to save backend album genre in the background: Album not found in Tamber backend",
                       "Failed to save backend album genre in the background: Unable to reach Tamber backend route "
                       "/api/albums",
                       "Failed to cache backend source-tag save result: disk full",
                   }));
  // Still the one payload from the first task: a failed lookup or connection must not call store.
  EXPECT_EQ(stored.size(), 1u);
}

}  // namespace
}  // namespace tamber::backend
