// The backend status command through tamber-http-shell, against a fake library
// server on loopback.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "app_test_support.h"
#include "shared/base64.h"
#include "http_shell_support.h"
#include "shared/http/http_client.h"
#include "support/fake_http_server.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;
using testing::Child;
using testing::TempTree;

TEST(BackendStatusThroughHttpShell, ProbesTheTypedUrlWithTheStoredCredentials) {
  TempTree tree;
  FakeHttpServer server;
  server.reply("GET", "/api/tamber/status",
               FakeReply::json(R"({"enabled":true,"mode":"desktop","scanning":false,"rootsConfigured":0})"));

  Child shell({TAMBER_HTTP_SHELL, "--port", "0", "--secret-store", "memory"}, tree.env());
  // The port and the token are known only from the line the shell prints, so it has to be read
  // before the first request.
  auto listening = testing::parse_listening(shell.read_line());
  ASSERT_TRUE(listening) << shell.stderr_text();
  httplib::Client c("127.0.0.1", listening->port);
  c.set_read_timeout(std::chrono::seconds(30));
  const httplib::Headers auth{{"X-Tamber-Token", listening->token}};
  // A request that gets no response yields status 0 and null JSON, so the callers' comparisons
  // fail without touching a missing response. Parsing runs with exceptions off, so a body that is
  // not JSON gives a discarded value instead of throwing.
  auto invoke = [&](const std::string& command, const json& args) {
    auto r = c.Post(("/invoke/" + command).c_str(), auth, args.dump(), "application/json");
    EXPECT_TRUE(r) << command;
    return r ? std::make_pair(r->status, json::parse(r->body, nullptr, false)) : std::make_pair(0, json());
  };

  auto [boot_status, boot] = invoke("bootstrap_app", json::object());
  ASSERT_EQ(boot_status, 200) << boot.dump();
  json settings = boot["settings"];
  settings["tamber_backend_username"] = "  ann  ";
  settings["tamber_backend_password"] = " s3cret";
  ASSERT_EQ(invoke("save_settings", {{"settings", settings}}).first, 200);
  // Read back from the shell instead of reusing what was sent: this is the baseline for the later
  // check that probing leaves the settings alone.
  const json stored = invoke("bootstrap_app", json::object()).second["settings"];

  const std::string hostport = server.url().substr(std::string("http://").size());
  // The typed address lacks a scheme and has blanks and a trailing slash; the record must still
  // report the plain server URL.
  auto [status, record] = invoke("get_tamber_backend_status", {{"backendUrl", " " + hostport + "/ "}});
  ASSERT_EQ(status, 200) << record.dump();
  // Both sides are dumped from parsed objects, whose keys nlohmann::json sorts, so the order
  // written here does not matter. Counts the server did not send are expected as null, not zero.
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
  // One request in total also shows that bootstrapping and saving settings did not contact the
  // server.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/api/tamber/status");
  EXPECT_EQ(log[0].header("User-Agent"), "TamberDesktop/0.1");
  // The user name loses its blanks but the password keeps its leading one: "  ann  " and " s3cret"
  // become "ann: s3cret".
  EXPECT_EQ(log[0].header("Authorization"), "Basic " + encode_base64("ann: s3cret"));

  // A refusing server, a closed port and a missing password all read the same.
  const std::string unreachable = "Unable to reach Tamber backend at " + server.url();
  server.reply("GET", "/api/tamber/status", FakeReply::text(401, "who are you"));
  EXPECT_EQ(invoke("get_tamber_backend_status", {{"backendUrl", server.url()}}), std::make_pair(422, json(unreachable)));

  std::string closed;
  {
    // The server ends with this block, which leaves an address that was valid a moment ago but no
    // longer has a listener.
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
  // The server would now answer properly and its log starts empty, so the 422 can come only from
  // the missing password, and an empty log afterwards proves that the shell gave up before sending
  // anything.
  server.clear_requests();
  EXPECT_EQ(invoke("get_tamber_backend_status", {{"backendUrl", server.url()}}), std::make_pair(422, json(unreachable)));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(invoke("bootstrap_app", json::object()).second["settings"], without_password);
}

}  // namespace
}  // namespace tamber::app
