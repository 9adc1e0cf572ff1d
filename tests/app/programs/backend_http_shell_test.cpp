// Backend mode through tamber-http-shell, against a fake library server on
// loopback: the status command, and an offline copy from download to an
// offline start-up.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "shared/base64.h"
#include "http_shell_support.h"
#include "platform/http_client.h"
#include "shared/model/track.h"
#include "support/fake_http_server.h"
#include "support/ceiling.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;
using testing::Child;
using testing::EventStream;
using testing::ShellClient;
using testing::StreamEvent;
using testing::TempTree;

// Runs the real shell as a child process and drives it over HTTP. Credentials are saved first and
// the status command is then given an address that was never saved. The probe must combine the
// two, answer with a full record or one uniform error, and leave the settings as they were.
TEST(BackendStatusThroughHttpShell, ProbesTheTypedUrlWithTheStoredCredentials) {
  TempTree tree;
  FakeHttpServer server;
  server.reply("GET", "/api/tamber/status",
               FakeReply::json(R"({"enabled":true,"mode":"desktop","scanning":false,"rootsConfigured":0})"));

  // Port 0 lets the system pick a free port; the shell's first output line tells which one it is
  // listening on.
  Child shell({TAMBER_HTTP_SHELL, "--port", "0", "--secret-store", "memory"}, tree.env());
  auto listening = testing::parse_listening(shell.read_line());
  ASSERT_TRUE(listening) << shell.stderr_text();
  ShellClient invoke(*listening);

  auto [boot_status, boot] = invoke("bootstrap_app", json::object());
  ASSERT_EQ(boot_status, 200) << boot.dump();
  json settings = boot["settings"];
  // The user name is trimmed but the password is kept as typed. The header checked below is
  // therefore built from "ann: s3cret", with the space still in front of the password.
  settings["tamber_backend_username"] = "  ann  ";
  settings["tamber_backend_password"] = " s3cret";
  ASSERT_EQ(invoke("save_settings", {{"settings", settings}}).first, 200);
  // Taken after the save, so that the settings can be compared once the probes are done.
  const json stored = invoke("bootstrap_app", json::object()).second["settings"];

  const std::string hostport = server.url().substr(std::string("http://").size());
  // Typed without a scheme, with spaces around it and a slash at the end. The record must show the
  // tidy address, which equals server.url().
  auto [status, record] = invoke("get_tamber_backend_status", {{"backendUrl", " " + hostport + "/ "}});
  ASSERT_EQ(status, 200) << record.dump();
  // This JSON type sorts its keys, so comparing the dumps checks names and values but not the
  // order in which they were sent. Counts the server left out must be present as null.
  EXPECT_EQ(record.dump(),
            json::parse(R"({"url":")" + server.url() +
                        R"(","reachable":true,"enabled":true,"mode":"desktop","scanning":false,)"
                        R"("roots_configured":0,"configured_roots":[],"track_count":null,"album_count":null,)"
                        R"("artist_count":null,"last_scan_status":null,"library_change":null,"error":null})")
                .dump());
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.size(), 13u);

  const auto log = server.requests();
  // One request exactly, so neither loading nor saving the settings contacted the server.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/api/tamber/status");
  EXPECT_EQ(log[0].header("User-Agent"), "TamberDesktop/0.1");
  EXPECT_EQ(log[0].header("Authorization"), "Basic " + encode_base64("ann: s3cret"));

  // A refusing server, a closed port and a missing password all read the same.
  const std::string unreachable = "Unable to reach Tamber backend at " + server.url();
  server.reply("GET", "/api/tamber/status", FakeReply::text(401, "who are you"));
  EXPECT_EQ(invoke("get_tamber_backend_status", {{"backendUrl", server.url()}}), std::make_pair(422, json(unreachable)));

  std::string closed;
  {
    // Starting a server and letting it go gives the address of a port where nothing listens any
    // more.
    FakeHttpServer gone;
    closed = gone.url();
  }
  EXPECT_EQ(invoke("get_tamber_backend_status", {{"backendUrl", closed}}),
            std::make_pair(422, json("Unable to reach Tamber backend at " + closed)));

  // The probes change no setting.
  EXPECT_EQ(invoke("bootstrap_app", json::object()).second["settings"], stored);

  settings["tamber_backend_password"] = "";
  ASSERT_EQ(invoke("save_settings", {{"settings", settings}}).first, 200);
  const json without_password = invoke("bootstrap_app", json::object()).second["settings"];
  server.reply("GET", "/api/tamber/status", FakeReply::json(R"({"enabled":true,"scanning":false,"rootsConfigured":0})"));
  // Earlier requests are dropped from the log, so the check below sees this probe alone. With no
  // password stored, the command must fail without contacting the server, even though that server
  // would now answer properly.
  server.clear_requests();
  EXPECT_EQ(invoke("get_tamber_backend_status", {{"backendUrl", server.url()}}), std::make_pair(422, json(unreachable)));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(invoke("bootstrap_app", json::object()).second["settings"], without_password);
}

// Follows one offline copy from start to finish: a start-up with the server reachable, a download
// watched through the event stream, and a second start-up against a closed port that has to live
// on what was stored.
TEST(OfflineCopiesThroughHttpShell, ADownloadReportsItsProgressAndServesAnOfflineStartUp) {
  TempTree tree;
  FakeHttpServer server;
  server.reply("GET", "/api/tamber/status", FakeReply::json(R"({"enabled":true,"scanning":false,"rootsConfigured":0})"));
  Track seven;
  seven.id = "7";
  seven.path = "tamber-track:7";
  seven.title = "Seven";
  seven.artist = "X";
  seven.album = "Blue";
  server.reply("GET", "/api/tamber/desktop/bootstrap",
               FakeReply::json(R"({"library":{"tracks":[)" + serialize_track(seven) +
                               R"(],"track_count":1,"album_count":1,"artist_count":1},"playlists":[],)"
                               R"("playback_session":{"queue_paths":[],"current_index":0,"position_seconds":0}})"));
  const std::string audio(20000, 'a');
  // 20000 bytes in pieces of 4096 make four full pieces and one of 3616, which gives the download
  // several steps to report.
  server.reply("GET", "/api/stream/7?quality=original", FakeReply::bytes(audio, "audio/flac").chunked(4096));

  Child shell({TAMBER_HTTP_SHELL, "--port", "0", "--secret-store", "memory"}, tree.env());
  auto listening = testing::parse_listening(shell.read_line());
  ASSERT_TRUE(listening) << shell.stderr_text();
  EventStream stream(listening->port, listening->token);
  // Events are sent as they happen, so the stream has to be open before the download starts or the
  // first ones could be missed.
  ASSERT_TRUE(stream.wait_for([](const StreamEvent& e) { return e.name == "ready"; }));
  ShellClient invoke(*listening);

  json settings = invoke("bootstrap_app", json::object()).second["settings"];
  settings["library_source"] = "tamber_backend";
  settings["tamber_backend_url"] = server.url();
  settings["tamber_backend_username"] = "ann";
  settings["tamber_backend_password"] = "pw";
  ASSERT_EQ(invoke("save_settings", {{"settings", settings}}).first, 200);
  ASSERT_EQ(invoke("bootstrap_app_state", json::object()).second["offline_mode"], false);

  auto [status, copies] = invoke("download_offline_tracks", {{"trackPaths", {"tamber-track:7"}}});
  ASSERT_EQ(status, 200) << copies.dump();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]["track_path"], "tamber-track:7");
  EXPECT_EQ(copies[0]["file_size"], audio.size());
  EXPECT_EQ(testing::read_file(copies[0]["local_path"].get<std::string>()), audio);

  // Every event reached the page, in order, ending with the completed one.
  ASSERT_TRUE(stream.wait_for([](const StreamEvent& e) {
    // The command's reply and the events travel over different connections, so the last event may
    // arrive after the reply.
    return e.name == "offline-download-progress" && e.data.value("status", "") == "completed";
  }));
  std::vector<json> progress;
  for (const auto& e : stream.events())
    if (e.name == "offline-download-progress") progress.push_back(e.data);
  ASSERT_GE(progress.size(), 5u);
  std::uint64_t last = 0;
  // The first three and the last two events are left out; the byte counts between them must rise
  // strictly. Writing i + 2 < size avoids a subtraction on an unsigned number. With no events in
  // between, last stays 0 and the check after the loop fails.
  for (std::size_t i = 3; i + 2 < progress.size(); ++i) {
    const auto bytes = progress[i]["current_track_downloaded_bytes"].get<std::uint64_t>();
    EXPECT_GT(bytes, last) << progress[i].dump();
    last = bytes;
  }
  EXPECT_EQ(last, audio.size());
  // The payload's keys in the interface's order, every one written.
  const std::string completed =
      R"({"operation":"download","status":"completed","total_tracks":1,"completed_tracks":1,)"
      R"("current_track_path":null,"current_track_downloaded_bytes":null,"current_track_total_bytes":null,)"
      R"("error_message":null})";
  // The raw stream text is searched because parsing the event would sort its keys and lose the
  // order that is being checked.
  EXPECT_NE(stream.text().find(completed), std::string::npos) << stream.text();

  // Without the server the copy is the library.
  std::string closed;
  {
    FakeHttpServer gone;
    closed = gone.url();
  }
  settings["tamber_backend_url"] = closed;
  // The whole settings object is saved again with just the address changed, so backend mode and
  // the credentials stay in place.
  ASSERT_EQ(invoke("save_settings", {{"settings", settings}}).first, 200);
  auto [boot_status, offline] = invoke("bootstrap_app_state", json::object());
  ASSERT_EQ(boot_status, 200) << offline.dump();
  // The start-up succeeds with status 200 although the server is gone, and the library holds just
  // the downloaded track with its title.
  EXPECT_EQ(offline["offline_mode"], true);
  ASSERT_EQ(offline["bootstrap"]["library"]["tracks"].size(), 1u);
  EXPECT_EQ(offline["bootstrap"]["library"]["tracks"][0]["title"], "Seven");
  // The event connection stays open until someone ends it, so it is closed before the shell is
  // asked to exit.
  stream.hang_up();
  ASSERT_EQ(invoke.post("/test/exit", "")->status, 200);
  EXPECT_TRUE(shell.wait_exit(tamber::testing::kWaitCeiling));
}

}  // namespace
}  // namespace tamber::app
