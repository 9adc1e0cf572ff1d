// The library job commands through the command handler (a recording shell, a
// real database in a temporary tree, tones made by ffmpeg), and the loudness
// and maintenance events through tamber-http-shell's event stream.

#include "app/commands/job_commands.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include <nlohmann/json.hpp>

#include "app/dispatch.h"
#include "app/secrets.h"
#include "app/app_test_support.h"
#include "app/programs/http_shell_support.h"
#include "db/database.h"
#include "db/scan_sync.h"
#include "db/settings_store.h"
#include "library/folder_scan.h"
#include "platform/child_process.h"
#include "support/ceiling.h"

namespace tamber::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Child;
using testing::MemoryHost;
using testing::TempTree;

// Runs ffmpeg to write one second of a 440 Hz sine at 8 kHz. A failed run is recorded as a test
// failure, but the path is still returned, so the caller goes on without a usable file.
std::string make_tone(const fs::path& path) {
  fs::create_directories(path.parent_path());
  auto out = platform::run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=8000:duration=1", "-y", path.string()});
  EXPECT_TRUE(out.ok() && out->exit_code == 0) << (out.ok() ? out->stderr_text : out.error().full_text());
  return path.string();
}

// One scanned library root holding one tone.
std::string add_library(const fs::path& db_path, const fs::path& root) {
  // The tone has to exist before the folder is scanned, or the stored library would be empty. The
  // same root string goes to the root row, the scan and the sync.
  const std::string tone = make_tone(root / "tone.wav");
  EXPECT_TRUE(db::insert_library_root(db_path, root.string()).ok());
  EXPECT_TRUE(db::sync_scanned_tracks(db_path, root.string(), scan_folder(root.string())).ok());
  return tone;
}

// What a command answered, already parsed. A refused command carries its error text as a JSON
// string in value; the defaults stand for a command that never answered.
struct Answer {
  bool ok = false;
  json value;
};

class JobCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the controller is built, because the environment it sets decides the
    // controller's socket path.
    tree_.apply_to_process();
    fs::create_directories(tree_.data_dir());
    db_path_ = tree_.data_dir() / "library.sqlite";
    ASSERT_TRUE(db::init_database(db_path_).ok());
    auto controller = mpv::new_mpv_controller(tree_.data_dir() / "mpv.sock", EqualizerPreset::flat, {}, std::nullopt);
    state_ = std::make_shared<AppState>(db_path_, std::make_shared<platform::MemorySecretStore>(),
                                        std::make_shared<Guarded<PlaybackSyncState>>(), std::move(controller));
    host_.manage_state(state_);
  }

  // Sends a command through the real dispatcher and blocks until its responder fires, so the tests
  // see the same JSON text a front end would get.
  Answer call(const std::string& name, const json& args = json::object()) {
    // Shared between this function and the responder, so an answer that arrives after the wait has
    // given up still finds a live promise.
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto future = promise->get_future();
    CommandCall c{name, CommandPayload::json(args.dump()),
                  std::make_shared<Responder>([promise](CommandAnswer a) { promise->set_value(std::move(a)); })};
    EXPECT_TRUE(dispatch_command(host_, c));
    // Without the bounded wait, a command that drops its responder could hang the suite in get().
    if (future.wait_for(tamber::testing::kWaitCeiling) != std::future_status::ready) {
      ADD_FAILURE() << name << " was never answered";
      return {};
    }
    auto a = future.get();
    return {a.ok, json::parse(a.json)};
  }

  // Loads, changes and writes back the whole settings record, so the other settings survive the
  // switch. The address is a loopback one at which these tests start no server.
  void backend_mode() {
    auto s = load_app_settings(db_path_, *state_->secrets);
    ASSERT_TRUE(s.ok());
    s->library_source = tamber::LibrarySource::tamber_backend;
    s->tamber_backend_url = "http://127.0.0.1:9";
    ASSERT_TRUE(write_app_settings(db_path_, *s, *state_->secrets).ok());
  }

  // Reads the stamp from the database, not from an answer. Only "maintenance" selects the
  // maintenance stamp; another key gives the loudness one.
  std::optional<std::string> stamp(const std::string& key) {
    auto s = load_app_settings(db_path_, *state_->secrets);
    EXPECT_TRUE(s.ok());
    return key == "maintenance" ? s->last_maintenance_at : s->last_loudness_analysis_at;
  }

  // Collects the texts of one log event in the order they were sent. The payload must be a JSON
  // string: an object, such as the loudness progress event carries, would make get() throw.
  std::vector<std::string> lines(std::string_view event) const {
    std::vector<std::string> out;
    for (const auto& e : host_.events.named(event)) out.push_back(json::parse(e.payload_json).get<std::string>());
    return out;
  }

  TempTree tree_;
  MemoryHost host_;
  fs::path db_path_;
  std::shared_ptr<AppState> state_;
};

TEST_F(JobCommands, MaintenanceAnswersTheFreshStateAndLogsEachStep) {
  const std::string root = (tree_.root() / "music").string();
  add_library(db_path_, root);
  // The track row stays behind while its file is gone, so a count of 0 below proves that
  // maintenance rescanned the folder and dropped the row.
  fs::remove(fs::path(root) / "tone.wav");

  Answer a = call("run_maintenance");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["library"]["track_count"], 0);
  EXPECT_TRUE(a.value["settings"]["last_maintenance_at"].is_string());
  EXPECT_EQ(a.value["settings"]["library_roots"], json::array({root}));
  // The count is fixed because the library has a single root; the line at index 2 is the one for
  // that folder, hence 1/1.
  const auto got = lines("maintenance-log");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[2], "Checking folder 1/1: " + root);
  EXPECT_EQ(got.back(), "Maintenance finished. Library now has 0 tracks, 0 albums, and 0 artists.");
}

// Both jobs must refuse before they log or stamp anything: the recording host has seen no event at
// all and the maintenance stamp is still unset.
TEST_F(JobCommands, BackendModeRefusesBothJobsWithoutAnEvent) {
  backend_mode();
  Answer m = call("run_maintenance");
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.value, "Run scans from the Tamber backend instead of desktop maintenance in backend mode");
  Answer l = call("run_loudness_analysis");
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.value, "Loudness analysis is managed by Tamber backend in backend library mode.");
  EXPECT_TRUE(host_.events.events().empty());
  EXPECT_EQ(stamp("maintenance"), std::nullopt);
}

TEST_F(JobCommands, LoudnessWithoutFfmpegKeepsTheOldStamp) {
  add_library(db_path_, tree_.root() / "music");
  {
    // The inner scope ends this connection before the job runs. The old date is one that no fresh
    // run could produce, so finding it again later proves the stamp was not touched.
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute("INSERT OR REPLACE INTO settings (key, value) "
                            "VALUES ('last_loudness_analysis_at', '2020-01-01T00:00:00Z')")
                    .ok());
  }
  loudness::LoudnessJobOptions options;
  // The only candidate lies in a directory that is never created, so the lookup fails even on a
  // machine with ffmpeg installed. The job is called directly because the command takes no such
  // options.
  options.ffmpeg_candidates = {(tree_.root() / "absent/ffmpeg").string()};
  auto r = run_loudness_analysis(host_, *state_, options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), loudness::FFMPEG_NOT_FOUND);
  EXPECT_EQ(stamp("loudness"), "2020-01-01T00:00:00Z");
}

TEST_F(JobCommands, LoudnessAnswersAPayloadWithAFreshStamp) {
  // Nothing was scanned, so this is the empty library: the job still succeeds and sets the stamp,
  // and its last log line says why nothing was analyzed.
  Answer empty = call("run_loudness_analysis");
  ASSERT_TRUE(empty.ok) << empty.value;
  EXPECT_TRUE(empty.value["settings"]["last_loudness_analysis_at"].is_string());
  const auto log = lines("loudness-analysis-log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "No tracks are in the library yet, so there was nothing to analyze.");
}

TEST_F(JobCommands, CoverArtOfLocalTracks) {
  const fs::path album = tree_.root() / "music";
  const std::string tone = make_tone(album / "tone.wav");
  EXPECT_EQ(call("get_cover_art", {{"trackPath", tone}}).value, nullptr);  // no sidecar, no picture
  EXPECT_EQ(call("get_cover_art", {{"trackPath", (album / "gone.wav").string()}}).value, nullptr);
  // In local mode a reference is a path like any other: no such file.
  EXPECT_EQ(call("get_cover_art", {{"trackPath", "tamber-track:42"}}).value, nullptr);

  // The mixed-case name shows that the sidecar search ignores case. The content is just the three
  // letters "png", which encode to cG5n, so the image type cannot come from the bytes and the data
  // is passed on undecoded.
  testing::write_file(album / "Folder.PNG", "png");
  Answer a = call("get_cover_art", {{"trackPath", tone}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, (json{{"data_url", "data:image/png;base64,cG5n"}, {"source", "sidecar"}}));

  // In backend mode a local path still takes the local branch.
  backend_mode();
  EXPECT_EQ(call("get_cover_art", {{"trackPath", tone}}).value, a.value);
  // The same reference answered null in local mode; now it stands for a server track, and the
  // failed fetch is an error.
  Answer remote = call("get_cover_art", {{"trackPath", "tamber-track:42"}});
  EXPECT_FALSE(remote.ok);
}

TEST_F(JobCommands, CoverArtFailureAnswersTheContextMessage) {
  const std::string tone = make_tone(tree_.root() / "music/tone.wav");
  // On Linux this link opens normally, but reading from offset 0 fails because nothing is mapped
  // there. That reaches the read error, which a missing file would not. The message names the
  // link, not its target.
  fs::create_symlink("/proc/self/mem", tree_.root() / "music/cover.jpg");
  Answer a = call("get_cover_art", {{"trackPath", tone}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "read failed for " + (tree_.root() / "music/cover.jpg").string());
}

TEST(JobCommandsThroughHttpShell, LoudnessAndMaintenanceEventsReachAListener) {
  TempTree tree;
  fs::create_directories(tree.data_dir());
  const fs::path db_path = tree.data_dir() / "library.sqlite";
  ASSERT_TRUE(db::init_database(db_path).ok());
  const std::string tone = add_library(db_path, tree.root() / "music");

  // Port 0 lets the system pick a free port; the shell's first output line tells it, together with
  // the token each request must carry.
  Child shell({TAMBER_HTTP_SHELL, "--port", "0", "--secret-store", "memory"}, tree.env());
  auto listening = testing::parse_listening(shell.read_line());
  ASSERT_TRUE(listening) << shell.stderr_text();
  const int port = listening->port;
  const std::string token = listening->token;

  testing::EventStream stream(port, token);
  // Waiting for the ready event makes sure the listener is attached before a job starts, so no
  // early log line is missed.
  ASSERT_TRUE(stream.saw("event: ready\n"));
  httplib::Client c("127.0.0.1", port);
  // The reply comes only when the job has finished, which may outlast the client's default read
  // timeout.
  c.set_read_timeout(tamber::testing::kWaitCeiling);
  const httplib::Headers auth{{"X-Tamber-Token", token}};

  auto loud = c.Post("/invoke/run_loudness_analysis", auth, "{}", "application/json");
  ASSERT_TRUE(loud);
  ASSERT_EQ(loud->status, 200) << loud->body;
  EXPECT_TRUE(json::parse(loud->body)["settings"]["last_loudness_analysis_at"].is_string());
  // The opening quote and the brace below tell the two payload kinds apart: log lines are strings,
  // progress is an object.
  EXPECT_TRUE(stream.saw("event: loudness-analysis-log\ndata: \"")) << stream.text();
  EXPECT_TRUE(stream.saw("event: loudness-analysis-progress\ndata: {")) << stream.text();

  auto maint = c.Post("/invoke/run_maintenance", auth, "{}", "application/json");
  ASSERT_TRUE(maint);
  ASSERT_EQ(maint->status, 200) << maint->body;
  // The tone is still on disk, so one track remains, in the singular. The match stops before the
  // album and artist counts.
  EXPECT_TRUE(stream.saw("event: maintenance-log\ndata: \"Maintenance finished. Library now has 1 track, "))
      << stream.text();

  stream.hang_up();
  ASSERT_EQ(c.Post("/test/exit", auth, "", "application/json")->status, 200);
  auto exited = shell.wait_exit(tamber::testing::kWaitCeiling);
  // The signal is a fallback that keeps a stuck shell from outliving the test; an exit after it
  // also satisfies the final check.
  if (!exited) {
    shell.signal(SIGTERM);
    exited = shell.wait_exit(tamber::testing::kWaitCeiling);
  }
  EXPECT_TRUE(exited);
}

}  // namespace
}  // namespace tamber::app
