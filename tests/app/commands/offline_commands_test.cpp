// Offline copies: the list, downloads from a fake library server with their
// progress events, and removal.

#include "app/commands/offline_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "backend/request_frame.h"
#include "playback_fixture.h"
#include "support/fake_http_server.h"

namespace tamber::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

// Row b is the newest but its file does not exist, so it is dropped. The others come newest first:
// c of 2 January before a of 1 January, although they share one file.
TEST_F(PlaybackCommands, OfflineListForgetsCopiesWhoseFilesAreGone) {
  const std::string kept = tone("kept.wav");
  for (auto [ref, file, at] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"tamber-track:a", kept, "2026-01-01T00:00:00Z"},
           {"tamber-track:b", "/gone/b.wav", "2026-01-03T00:00:00Z"},
           {"tamber-track:c", kept, "2026-01-02T00:00:00Z"}})
    ASSERT_TRUE(db::upsert_offline_download(db_path_, {ref, file, "audio/wav", AudioQuality::streaming, 10, at}).ok());
  auto listed = list_offline_downloads(db_path_);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].track_path, "tamber-track:c");
  EXPECT_EQ((*listed)[1].track_path, "tamber-track:a");
  // Reads the table directly: the listing deleted the stale row, it did not just leave it out of
  // the answer.
  EXPECT_EQ(db::load_offline_downloads(db_path_)->size(), 2u);
}

// Runs the download commands against a fake server in backend mode. The download quality is left
// at its default, which the expected URLs show to be the original one.
class OfflineDownloads : public PlaybackCommands {
 protected:
  void SetUp() override {
    // The base set-up comes first, because settings() writes to the database and state it creates.
    PlaybackCommands::SetUp();
    settings([&](AppSettings& s) {
      s.library_source = LibrarySource::tamber_backend;
      s.tamber_backend_url = server_.url();
      s.tamber_backend_username = "ann";
      s.tamber_backend_password = "pw";
    });
  }

  Result<std::vector<OfflineDownload>> download(const std::vector<std::string>& paths) {
    return download_offline_tracks(*events_, *state_, paths);
  }
  // Shortens a result to one comparable string. The number is that of all copies listed
  // afterwards, not of those just requested.
  std::string text_of(const Result<std::vector<OfflineDownload>>& r) {
    return r.ok() ? "ok " + std::to_string(r->size()) : r.error().message();
  }

  // The progress events since the last call, one line each:
  // "<status> <completed>/<total> <path> <downloaded> <total bytes> [error]",
  // "-" for null. A run of piece events (bytes above 0 while the track is not
  // yet completed) becomes "E<bytes of the last>".
  std::vector<std::string> progress(const std::vector<std::string>& tracks) {
    std::vector<std::string> rows;
    bool in_pieces = false;
    for (const auto& e : events_->named("offline-download-progress")) {
      // The object is const, so each key read below must be present; an event states an absent
      // value as null and does not leave the key out.
      const json p = json::parse(e.payload_json);
      auto opt = [&](const char* key) { return p[key].is_null() ? std::string("-") : p[key].dump(); };
      const std::string path = p["current_track_path"].is_null() ? "-" : p["current_track_path"].get<std::string>();
      // The position of the current track in the caller's list. With tracks a and b, a row for b
      // with bytes is a piece while completed_tracks is 1, and the closing row once it is 2. The
      // list must therefore hold the tracks in download order, without skipped entries.
      const auto index = std::find(tracks.begin(), tracks.end(), path) - tracks.begin();
      const bool piece = p["status"] == "running" && p["current_track_downloaded_bytes"].is_number() &&
                         p["current_track_downloaded_bytes"].get<std::uint64_t>() > 0 &&
                         p["completed_tracks"].get<std::int64_t>() == index;
      const std::string op = p["operation"] == "remove" ? "remove " : "";
      std::string row = piece ? "E" + opt("current_track_downloaded_bytes")
                              : op + p["status"].get<std::string>() + " " + p["completed_tracks"].dump() + "/" +
                                    p["total_tracks"].dump() + " " + path + " " +
                                    opt("current_track_downloaded_bytes") + " " + opt("current_track_total_bytes") +
                                    (p["error_message"].is_null() ? "" : " " + p["error_message"].get<std::string>());
      // How many pieces a body arrives in depends on the network reads, so only the last of a run
      // is kept; its byte count is the same each time.
      if (piece && in_pieces) rows.back() = row;
      else rows.push_back(row);
      in_pieces = piece;
    }
    // Clearing here is what makes the next call start with the events of the next command.
    events_->clear();
    return rows;
  }

  fs::path offline_dir() const { return tree_.data_dir() / "offline-cache"; }
  // The id is put into the URL as it is, so a caller must pass it already percent-encoded.
  std::size_t stream_gets(const std::string& id, const std::string& quality = "original") {
    return server_.requests_to("GET", "/api/stream/" + id + "?quality=" + quality).size();
  }

  FakeHttpServer server_;
};

TEST_F(OfflineDownloads, TracksDownloadOneAfterTheOtherWithProgressAndStayUntilTheQualityChanges) {
  const std::string a(40000, 'a'), b(9000, 'b');
  // The two replies differ on purpose. The first has a length and a type in mixed case with a
  // parameter; the second is chunked, so its length is unknown, and has no type.
  server_.reply("GET", "/api/stream/a?quality=original", FakeReply::bytes(a, "audio/MPEG; charset=x"));
  server_.reply("GET", "/api/stream/b%20c?quality=original", FakeReply::bytes(b, "").chunked(3000));
  const std::vector<std::string> kept = {"tamber-track:a", "tamber-track:b c"};

  // Four entries make two downloads: the local path is skipped and the repeated reference counts
  // once, hence the total of 2 in the rows below.
  auto listed = download({"tamber-track:a", "/music/local.flac", "tamber-track:b c", "tamber-track:a"});
  ASSERT_TRUE(listed.ok()) << listed.error().full_text();
  // One opening row names the first track. Each track then has a start row, a row when the reply
  // begins, its pieces and a closing row. The 40000 shows up with the reply's length; the chunked
  // track keeps "-" until its closing row, which takes the 9000 bytes received as the total.
  EXPECT_EQ(progress(kept), (std::vector<std::string>{
                                "running 0/2 tamber-track:a 0 -",
                                "running 0/2 tamber-track:a 0 -",
                                "running 0/2 tamber-track:a 0 40000",
                                "E40000",
                                "running 1/2 tamber-track:a 40000 40000",
                                "running 1/2 tamber-track:b c 0 -",
                                "running 1/2 tamber-track:b c 0 -",
                                "E9000",
                                "running 2/2 tamber-track:b c 9000 9000",
                                "completed 2/2 - - -",
                            }));
  // The name is the decoded id plus an extension chosen from the content type, whose case and
  // parameter do not matter. Without a type the extension is .audio.
  EXPECT_EQ(testing::read_file(offline_dir() / "a.mp3"), a);
  EXPECT_EQ(testing::read_file(offline_dir() / "b c.audio"), b);
  EXPECT_FALSE(fs::exists(offline_dir() / "a.mp3.part"));

  ASSERT_EQ(listed->size(), 2u);
  auto row = db::load_offline_download(db_path_, "tamber-track:a");
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ((*row)->local_path, (offline_dir() / "a.mp3").string());
  // The row keeps the header as the server sent it, although the extension came from a normalized
  // form.
  EXPECT_EQ((*row)->content_type, "audio/MPEG; charset=x");
  EXPECT_EQ((*row)->quality, AudioQuality::original);
  EXPECT_EQ((*row)->file_size, 40000u);
  EXPECT_TRUE(std::regex_match((*row)->downloaded_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << (*row)->downloaded_at;
  EXPECT_EQ(db::load_offline_download(db_path_, "tamber-track:b c")->value().content_type, std::nullopt);

  const auto gets = server_.requests_to("GET", "/api/stream/a?quality=original");
  ASSERT_EQ(gets.size(), 1u);
  // The stored user name and password, joined by a colon and base64-encoded as HTTP Basic
  // authentication requires.
  EXPECT_EQ(gets[0].header("Authorization"), "Basic YW5uOnB3");
  // Each copy's cover is looked for once; the server's 404 is remembered.
  EXPECT_EQ(server_.requests_to("GET", "/api/cover-art/a").size(), 1u);

  // A copy already there in the download quality costs no request.
  server_.clear_requests();
  ASSERT_EQ(text_of(download({"tamber-track:a"})), "ok 2");
  // With the copy reused, no reply row and no pieces appear, and the closing row has null for both
  // byte counts.
  EXPECT_EQ(progress(kept), (std::vector<std::string>{"running 0/1 tamber-track:a 0 -", "running 0/1 tamber-track:a 0 -",
                                                      "running 1/1 tamber-track:a - -", "completed 1/1 - - -"}));
  EXPECT_TRUE(server_.requests().empty());

  // In the other quality the old copy goes first, even when the new one fails.
  settings([](AppSettings& s) { s.download_quality = AudioQuality::streaming; });
  // The body's trailing line break is missing from the message expected below, so the server's
  // text is trimmed before it is quoted.
  server_.reply("GET", "/api/stream/a?quality=streaming", FakeReply::text(404, "not found\n"));
  EXPECT_EQ(text_of(download({"tamber-track:a"})), "Tamber backend download request failed with 404 Not Found: not found");
  EXPECT_EQ(progress(kept).back(),
            "error 0/1 tamber-track:a - - Tamber backend download request failed with 404 Not Found: not found");
  EXPECT_FALSE(fs::exists(offline_dir() / "a.mp3"));
  // File and row go together, so no row is left pointing at a deleted file.
  EXPECT_EQ(*db::load_offline_download(db_path_, "tamber-track:a"), std::nullopt);
}

TEST_F(OfflineDownloads, AFailureEndsTheCommandAndKeepsTheTracksBeforeIt) {
  server_.reply("GET", "/api/stream/good?quality=original", FakeReply::bytes("good", "audio/ogg"));
  // The replies are used in order: the first request gets 4000 of 10000 bytes, the retry further
  // down gets the whole body.
  server_.reply("GET", "/api/stream/cut?quality=original",
                {FakeReply::bytes(std::string(10000, 'c'), "audio/flac").cut_off_after(4000),
                 FakeReply::bytes("whole", "audio/flac")});
  server_.reply("GET", "/api/stream/stall?quality=original",
                FakeReply::bytes(std::string(5000, 's'), "audio/flac").stall_after(100));
  // The stall ends at the pause between reads: long enough that a loaded machine
  // never trips it on the replies that do flow, short enough to keep the test quick.
  backend::ScopedClientLimits quick(backend::ClientKind::streaming,
                                    {std::chrono::seconds(30), std::nullopt, std::chrono::seconds(5)});

  // Each reference is requested after a good one. The malformed ones have an empty or blank id, a
  // separator, a NUL or a dot segment; the length of 16 keeps the NUL in the string (13 for the
  // prefix, then x, NUL and y).
  const struct {
    std::string reference;
    std::string message;
  } cases[] = {
      {"tamber-track:cut", "Unable to read downloaded track bytes from Tamber backend"},
      {"tamber-track:stall", "Unable to read downloaded track bytes from Tamber backend"},
      {"tamber-track:", "Invalid backend track reference"},
      {"tamber-track: \t", "Invalid backend track reference"},
      {"tamber-track:x/y", "Invalid backend track reference"},
      {"tamber-track:x\\y", "Invalid backend track reference"},
      {"tamber-track:x:y", "Invalid backend track reference"},
      {std::string("tamber-track:x\0y", 16), "Invalid backend track reference"},
      // Dot segments would collapse out of the stream URL.
      {"tamber-track:.", "Invalid backend track reference"},
      {"tamber-track:..", "Invalid backend track reference"},
  };
  for (const auto& c : cases) {
    // The good track is downloaded in the first round only. Later rounds find its copy, which is
    // why a single stream request is counted after the loop.
    auto answer = download({"tamber-track:good", c.reference});
    EXPECT_EQ(text_of(answer), c.message) << c.reference;
    const auto rows = progress({"tamber-track:good", c.reference});
    ASSERT_FALSE(rows.empty());
    // 1/2 says that the first track was completed before the second failed, and the list below
    // shows that its copy survives the error.
    EXPECT_EQ(rows.back(), "error 1/2 " + c.reference + " - - " + c.message);
    auto listed = list_offline_downloads(db_path_);
    ASSERT_EQ(listed->size(), 1u) << c.reference;
    EXPECT_EQ(listed->front().track_path, "tamber-track:good");
  }
  EXPECT_EQ(stream_gets("good"), 1u);
  // Malformed references add nothing to this number, so they are refused before a request is sent.
  EXPECT_EQ(server_.requests().size(), 4u) << "good, its cover, cut, stall";

  // The broken-off copy stays a temporary file, which the next download reuses.
  EXPECT_EQ(testing::read_file(offline_dir() / "cut.flac.part"), std::string(4000, 'c'));
  EXPECT_FALSE(fs::exists(offline_dir() / "cut.flac"));
  // The new body is much shorter than the 4000 bytes left over. Appending to them, or overwriting
  // without truncating, would leave more in the file than "whole".
  ASSERT_EQ(text_of(download({"tamber-track:cut"})), "ok 2");
  EXPECT_EQ(testing::read_file(offline_dir() / "cut.flac"), "whole");
  EXPECT_FALSE(fs::exists(offline_dir() / "cut.flac.part"));

  // A server that cannot be reached is named by its stored address.
  std::string closed;
  {
    // The server lives only within this scope, so its address is well formed but nothing listens
    // there afterwards.
    FakeHttpServer gone;
    closed = gone.url();
  }
  settings([&](AppSettings& s) { s.tamber_backend_url = closed; });
  EXPECT_EQ(text_of(download({"tamber-track:new"})), "Unable to download track data from " + closed);

  // Drops the events of the failed download above, so the check at the end covers only the two
  // refusals that follow.
  events_->clear();
  // Neither entry counts as a reference: one is a plain path, and the prefix is matched with its
  // case. Both this refusal and the next come before the first progress event.
  EXPECT_EQ(text_of(download({"/music/a.flac", "TAMBER-TRACK:1"})), "No backend tracks were provided for offline download");
  settings([](AppSettings& s) { s.library_source = LibrarySource::local_folders; });
  // The copy of this track is already on disk, yet the command is refused: the mode is checked
  // before existing copies are considered.
  EXPECT_EQ(text_of(download({"tamber-track:good"})), "Offline downloads are only available in Tamber backend mode");
  EXPECT_TRUE(events_->named("offline-download-progress").empty());
}

// The server holds back its reply, which keeps the first command in the middle of its download
// while the second one starts.
TEST_F(OfflineDownloads, TwoCommandsForOneTrackDownloadItOnce) {
  server_.reply("GET", "/api/stream/a?quality=original", FakeReply::bytes("audio", "audio/ogg").held_by("stream"));
  // Each thread writes its own element, and the vector is read only after both joins, so no lock
  // is needed.
  std::vector<std::string> answers(2);
  std::thread first([&] { answers[0] = text_of(download({"tamber-track:a"})); });
  // The second thread may start only once the first request has reached the server; otherwise
  // either command could be the one that downloads.
  ASSERT_TRUE(server_.wait_held("stream"));
  std::thread second([&] { answers[1] = text_of(download({"tamber-track:a"})); });
  // The second command waits for the first instead of sending its own request.
  EXPECT_FALSE(server_.wait_held("stream", 2, std::chrono::milliseconds(500)));
  // The release must come before the joins, since both commands are waiting for this reply.
  server_.release("stream");
  first.join();
  second.join();
  EXPECT_EQ(answers, (std::vector<std::string>{"ok 1", "ok 1"}));
  EXPECT_EQ(stream_gets("a"), 1u);
  EXPECT_EQ(testing::read_file(offline_dir() / "a.ogg"), "audio");
}

TEST_F(OfflineDownloads, RemovalDeletesCopiesInEitherModeAndReportsEachEntry) {
  // Two separate files, so deleting one copy cannot take the other's file with it.
  const std::string copy = tone("copy.wav", 1), other = tone("other.wav", 1);
  ASSERT_TRUE(db::upsert_offline_download(db_path_, {"tamber-track:1", copy, std::nullopt, AudioQuality::original,
                                                     10, "2026-01-01T00:00:00.000Z"})
                  .ok());
  ASSERT_TRUE(db::upsert_offline_download(db_path_, {"tamber-track:2", other, std::nullopt, AudioQuality::original,
                                                     10, "2026-01-02T00:00:00.000Z"})
                  .ok());
  // Downloads are refused in this mode, but removal must still work, so that copies can be deleted
  // after leaving the backend.
  settings([](AppSettings& s) { s.library_source = LibrarySource::local_folders; });

  // Entries without a row change nothing, but are still reported.
  auto unchanged = remove_offline_tracks(*events_, db_path_, {" tamber-track:9", "/no/row.flac", " tamber-track:9"});
  ASSERT_EQ(text_of(unchanged), "ok 2");
  // An opening row, then a start and a finish row for each entry, then the completed row. The byte
  // counts are null throughout, so no row is taken for a piece and progress() needs no track list.
  EXPECT_EQ(progress({}), (std::vector<std::string>{
                              "remove running 0/2  tamber-track:9 - -",
                              "remove running 0/2  tamber-track:9 - -",
                              "remove running 1/2  tamber-track:9 - -",
                              "remove running 1/2 /no/row.flac - -",
                              "remove running 2/2 /no/row.flac - -",
                              "remove completed 2/2 - - -",
                          }));

  auto removed = remove_offline_tracks(*events_, db_path_, {"tamber-track:1"});
  ASSERT_EQ(text_of(removed), "ok 1");
  EXPECT_EQ(removed->front().track_path, "tamber-track:2");
  EXPECT_FALSE(fs::exists(copy));
  // Nothing left to report for blank entries.
  events_->clear();
  // Blank entries are dropped first. With none left the command sends no event, not even a
  // completed one, and still answers the current list.
  EXPECT_EQ(text_of(remove_offline_tracks(*events_, db_path_, {"", "  "})), "ok 1");
  EXPECT_TRUE(events_->named("offline-download-progress").empty());
}

}  // namespace
}  // namespace tamber::app
