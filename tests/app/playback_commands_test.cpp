// The playback command bodies against a real mpv (ao=null) and a real
// database in a temporary tree, with short tones made by ffmpeg.

#include "app/commands/playback_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/secrets.h"
#include "app_test_support.h"
#include "db/database.h"
#include "db/loudness_store.h"
#include "db/offline_store.h"
#include "db/session_store.h"
#include "db/settings_store.h"
#include "mpv/filter_chain.h"
#include "mpv/mpv_controller.h"
#include "platform/child_process.h"

namespace tamber::app::playback {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;
using testing::TempTree;

// Base of the tests that need mpv or a database. SetUp builds a temporary tree, a memory secret
// store, a fresh database and an AppState around a controller that has no mpv child yet. A test
// passes *state_ to the command bodies and looks at the effect from outside: mpv properties read
// over a second connection, the queue file mpv.m3u8, the controller's fields, or database rows.
// mpv carries out some requests after it has replied, so such checks are polled with eventually.
class PlaybackCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.apply_to_process();
    // Slowed down, so that no queue of short tones runs out while a test looks at it.
    testing::write_file(tree_.root() / "config/mpv/mpv.conf", "ao=null\nvo=null\nspeed=0.2\n");
    // The settings helper loads and writes through secret_store(), so the memory store has to be
    // in place before a test edits any setting.
    use_secret_store(std::make_shared<platform::MemorySecretStore>());
    fs::create_directories(tree_.data_dir());
    db_path_ = tree_.data_dir() / "library.sqlite";
    // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, which
    // copes with a state_ that was not set.
    ASSERT_TRUE(db::init_database(db_path_).ok());
    auto controller = mpv::new_mpv_controller(tree_.data_dir() / "mpv.sock", EqualizerPreset::flat, {}, std::nullopt);
    // The event sink is attached before the move into AppState; afterwards the controller can be
    // reached only through the player lock.
    controller.app_handle = events_;
    state_ = std::make_shared<AppState>(db_path_, std::make_shared<Guarded<PlaybackSyncState>>(),
                                        std::move(controller));
  }

  // An uploader set by a test captures that test's locals by reference, and those end with the
  // test body, so it must not stay installed for the next test. The state is dropped before the
  // registered mpv processes are killed, so no process outlives its test.
  void TearDown() override {
    set_session_uploader_for_test(nullptr);
    state_.reset();
    mpv::kill_registered_mpv_processes();
  }

  // A short tone at a low sample rate (quick to make).
  std::string tone(const std::string& name, int seconds = 3) {
    // The file goes into the tree's music folder and its absolute path is returned, ready to be
    // used as a queue entry. An existing file of the same name is overwritten because of -y.
    fs::path path = tree_.root() / "music" / name;
    fs::create_directories(path.parent_path());
    auto out = platform::run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds),
                                       "-y", path.string()});
    // EXPECT is used because ASSERT cannot return from a function with a result. A missing or
    // failing ffmpeg therefore shows up here first, followed by failures in the test itself.
    EXPECT_TRUE(out.ok() && out->exit_code == 0) << (out.ok() ? out->stderr_text : out.error().full_text());
    return path.string();
  }

  // Load, edit and write back, so a later call in the same test changes just the fields it
  // touches. For example, a test can clear the backend URL and stay in backend mode. The ASSERTs
  // leave this helper, not the calling test.
  void settings(const std::function<void(AppSettings&)>& edit) {
    auto current = db::load_settings(db_path_, secret_store());
    ASSERT_TRUE(current.ok());
    edit(*current);
    ASSERT_TRUE(db::write_settings(db_path_, *current, secret_store()).ok());
  }

  // Writes the gain as given, with no clamping here, so a test can store an out-of-range value
  // such as 30 and see what the commands make of it.
  void store_gain(const std::string& path, float gain) {
    db::TrackLoudnessRow row;
    row.track_path = path;
    row.target_gain_db = gain;
    ASSERT_TRUE(db::upsert_track_loudness(db_path_, {row}).ok());
  }

  // A property read over a connection of its own, under the player lock.
  json property(const std::string& name) {
    // The lock is held until the function returns, so a test that locks the player itself does so
    // in a block that ends before the next call. Polling through eventually takes and releases it
    // on each try. A refused connection records a test failure at once, even inside eventually, so
    // mpv must already be running. A property error comes back as a string, which makes a
    // comparison fail with the reason in its output.
    auto player = state_->player.lock();
    EXPECT_TRUE(player);
    auto connection = mpv::connect_mpv(**player);
    EXPECT_TRUE(connection.ok()) << connection.error().message();
    if (!connection.ok()) return nullptr;
    auto value = mpv::mpv_request(*connection, {"get_property", {name}});
    return value.ok() ? *value : json("error: " + value.error().message());
  }

  // Keeps mpv's own order and its duplicates, so comparing with a vector checks the order of the
  // queue as well as its contents.
  std::vector<std::string> playlist() {
    std::vector<std::string> files;
    for (const auto& entry : property("playlist")) files.push_back(entry.value("filename", ""));
    return files;
  }

  // Reports whether the controller holds a child, without asking if that process is still alive. A
  // player lock that cannot be taken counts as not running.
  bool mpv_running() {
    auto player = state_->player.lock();
    return player && (*player)->child.has_value();
  }

  // Gain and flag are copied under one lock, so the pair belongs to the same moment. An empty gain
  // means that no leveling gain is set.
  struct Leveling {
    std::optional<float> gain;
    bool enabled;
  };
  // Reads the controller's record and not mpv, so it also works while no mpv is running.
  Leveling leveling() {
    auto player = state_->player.lock();
    return {(*player)->leveling_gain_db, (*player)->leveling_enabled};
  }

  // Turns a result into a string, so one comparison covers both outcomes and a failed check prints
  // the actual error message.
  static std::string text(const Status& s) { return s.ok() ? "ok" : s.error().message(); }

  TempTree tree_;
  fs::path db_path_;
  std::shared_ptr<MemoryEventSink> events_ = std::make_shared<MemoryEventSink>();
  std::shared_ptr<AppState> state_;
};

TEST(QueueRules, MoveTargetAndQueueFileSafety) {
  // mpv's playlist-move puts the entry in front of the one now at the target. Moving entry 0 of a,
  // b, c to index 2 therefore needs target 3, the place after c. Moving towards the front, as from
  // 3 to 1, needs no correction.
  EXPECT_EQ(playlist_move_target(0, 2), 3u);
  EXPECT_EQ(playlist_move_target(3, 1), 1u);
  EXPECT_EQ(playlist_move_target(2, 2), 2u);
  EXPECT_TRUE(is_queue_file_safe("/music/a b.flac"));
  // The queue file holds one path per line, so a line feed inside a name would turn one entry into
  // two. A carriage return is refused too, even at the very end.
  EXPECT_FALSE(is_queue_file_safe("/music/a\nb.flac"));
  EXPECT_FALSE(is_queue_file_safe("/music/a.flac\r"));
}

TEST(PlaybackStateRules, UnreportedAndOutOfRangeValues) {
  struct Case {
    const char* name;
    RawPlaybackState raw;
    PlaybackState expected;
  };
  // Each row pairs what mpv reported with the full state expected from it; fields a row leaves
  // alone test the defaults. Taken together, the rows show an idle flag that was not reported
  // being read as true without a path and as false with one.
  std::vector<Case> cases;
  {
    Case c{"nothing reported", {}, {}};
    c.expected.paused = true;
    c.expected.idle = true;
    c.expected.volume = 80;
    c.expected.audio_device = "auto";
    cases.push_back(c);
  }
  {
    Case c{"out of range", {}, {}};
    // mpv gives -1 when no playlist entry is current, which has to become an empty position and
    // not a huge unsigned number. The time of -0.2 becomes 0 and the volume of 120 becomes 100.
    c.raw.playlist_pos = -1;
    c.raw.path = "/a.flac";
    c.raw.pause = false;
    c.raw.time_pos = -0.2;
    c.raw.duration = 3.5;
    c.raw.volume = 120;
    c.raw.mute = true;
    c.raw.audio_device = "pulse";
    c.expected = {std::string("/a.flac"), false, false, 0.0, 3.5, std::nullopt, 100, true, "pulse", {}};
    cases.push_back(c);
  }
  {
    Case c{"idle reported", {}, {}};
    c.raw.playlist_pos = 2;
    c.raw.path = "/a.flac";
    // A reported idle flag wins over the path: the state is idle although a path is present, and
    // that path is kept. Pause is not reported, so it reads as true, and the volume of -4 becomes
    // 0.
    c.raw.idle_active = true;
    c.raw.volume = -4;
    c.expected = {std::string("/a.flac"), true, true, 0.0, 0.0, 2u, 0, false, "auto", {}};
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    // Names the row in any failure message, since the line number is the same for all of them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_playback_state(c.raw), c.expected);
  }
}

TEST_F(PlaybackCommands, ConnectOnlyCommandsNeedARunningMpv) {
  const std::string a = tone("a.wav");
  // The commands are wrapped in lambdas so that they run one by one in the loop below, in table
  // order. Append and insert both name the same tone, so the queue file ends up with that one path
  // whichever of them wrote it last.
  const std::vector<std::pair<const char*, std::function<Status()>>> commands = {
      {"clear_queue", [&] { return clear_queue(*state_); }},
      {"append_queue", [&] { return append_queue(*state_, {a}); }},
      {"insert_queue_at", [&] { return insert_queue_at(*state_, {a}, 0); }},
      {"move_queue_index", [&] { return move_queue_index(*state_, 0, 1); }},
      {"remove_queue_index", [&] { return remove_queue_index(*state_, 0); }},
      {"play_queue_index", [&] { return play_queue_index(*state_, 0); }},
      {"stop_playback", [&] { return stop_playback(*state_); }},
      {"pause_playback", [&] { return pause_playback(*state_); }},
      {"resume_playback", [&] { return resume_playback(*state_); }},
      {"seek_playback", [&] { return seek_playback(*state_, 3); }},
  };
  // These commands answer an error and leave mpv unstarted, unlike get_playback_state, play_queue
  // and play_track, which start it when needed.
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    EXPECT_EQ(text(run()), "No active playback session");
  }
  // The queue file was rewritten before the connection was refused.
  EXPECT_EQ(testing::read_file(tree_.data_dir() / "mpv.m3u8"), a + "\n");

  // Nothing playable: no error and no contact at all.
  fs::remove(tree_.data_dir() / "mpv.m3u8");
  EXPECT_TRUE(append_queue(*state_, {"/missing.flac"}).ok());
  EXPECT_TRUE(insert_queue_at(*state_, {}, 4).ok());
  // The file was removed just above, so its absence shows that neither call got as far as writing
  // the queue.
  EXPECT_FALSE(fs::exists(tree_.data_dir() / "mpv.m3u8"));
  EXPECT_FALSE(mpv_running());
}

TEST_F(PlaybackCommands, UnplayablePathsNeverReachTheQueue) {
  const std::string a = tone("a.wav");
  const std::string b = tone("b.wav");
  // A real file whose name holds a line break would split the queue file.
  const std::string broken = (tree_.root() / "music" / "two\nlines.wav").string();
  // The copy really exists on disk, so a check for existence alone would let it through; it has to
  // be refused because of its name.
  fs::copy_file(a, broken);

  // With nothing left after filtering, the command fails before it starts mpv. An empty request
  // ends the same way as one full of unusable paths.
  EXPECT_EQ(text(play_queue(*state_, {"/missing/x.flac", broken})), "None of the requested tracks are available");
  EXPECT_EQ(text(play_queue(*state_, {})), "None of the requested tracks are available");
  EXPECT_FALSE(mpv_running());
  EXPECT_EQ(text(play_track(*state_, "/missing/x.flac")), "Audio file does not exist");
  // In this mode a backend reference is treated like any other path, and no such file exists.
  EXPECT_EQ(text(play_track(*state_, "tamber-track:42")), "Audio file does not exist");
  EXPECT_FALSE(mpv_running());

  // Filtering drops the missing and the broken entry and leaves the rest in order, with the
  // repeated tone kept: five requested paths become a, b, a.
  ASSERT_EQ(text(play_queue(*state_, {"/missing/x.flac", a, broken, b, a})), "ok");
  EXPECT_EQ(testing::read_file(tree_.data_dir() / "mpv.m3u8"), a + "\n" + b + "\n" + a + "\n");
  // mpv reads the queue file after it has accepted the load request, so the playlist may take a
  // moment to appear.
  EXPECT_TRUE(eventually([&] { return playlist() == std::vector<std::string>{a, b, a}; }));
  EXPECT_EQ(property("pause"), false);

  ASSERT_EQ(text(append_queue(*state_, {broken, b})), "ok");
  // Checked without waiting: the appended entry is expected to be in the playlist by the time the
  // command returns. The broken path was dropped, so four entries remain and not five.
  EXPECT_EQ(playlist(), (std::vector<std::string>{a, b, a, b}));
}

TEST_F(PlaybackCommands, QueueEditsKeepMpvInStepWithTheInterfaceModel) {
  const std::string a = tone("a.wav"), b = tone("b.wav"), c = tone("c.wav"), d = tone("d.wav");
  ASSERT_EQ(text(play_queue(*state_, {a, b})), "ok");
  // The edits below address entries by index, so the first two must have been loaded before
  // anything is added or moved.
  ASSERT_TRUE(eventually([&] { return playlist().size() == 2; }));
  ASSERT_EQ(text(append_queue(*state_, {c})), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{a, b, c}));
  ASSERT_EQ(text(insert_queue_at(*state_, {d}, 1)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{a, d, b, c}));

  // The moved entry lands at toIndex in both directions.
  ASSERT_EQ(text(move_queue_index(*state_, 0, 2)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{d, b, a, c}));
  // A move towards the front uses the index as it is: c goes from 3 to 0 and the others shift back
  // by one.
  ASSERT_EQ(text(move_queue_index(*state_, 3, 0)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{c, d, b, a}));

  ASSERT_EQ(text(remove_queue_index(*state_, 1)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{c, b, a}));

  // After the removal the queue is c, b, a, so index 2 must start a. The path is polled because
  // the switch happens after the reply.
  ASSERT_EQ(text(play_queue_index(*state_, 2)), "ok");
  EXPECT_TRUE(eventually([&] { return property("path") == a; }));
  EXPECT_EQ(property("pause"), false);

  // Indexes go to mpv unchecked; a request mpv refuses answers its error.
  EXPECT_EQ(text(remove_queue_index(*state_, 9)), "mpv IPC error: error running command");
  // This is the largest 64-bit unsigned value. Only the start of the message is compared, as rfind
  // with position 0 matches nowhere but at the beginning.
  EXPECT_EQ(text(play_queue_index(*state_, 18446744073709551615ull)).rfind("mpv IPC error: ", 0), 0u);

  ASSERT_EQ(text(clear_queue(*state_)), "ok");
  // mpv's playlist-clear keeps the file that is playing, so one entry may be left.
  EXPECT_TRUE(eventually([&] { return playlist().size() <= 1; }));
}

TEST_F(PlaybackCommands, TransportAndOutputSettersReachMpv) {
  // No mpv yet: the first poll starts it and reports it idle.
  auto idle = get_playback_state(*state_);
  // Fatal, since the checks below read fields of the result and would have nothing to read after
  // an error.
  ASSERT_TRUE(idle.ok()) << idle.error().message();
  EXPECT_TRUE(mpv_running());
  EXPECT_EQ(idle->path, std::nullopt);
  EXPECT_TRUE(idle->idle);
  EXPECT_EQ(idle->playlist_position, std::nullopt);
  ASSERT_FALSE(idle->audio_devices.empty());
  EXPECT_EQ(idle->audio_devices.front().name, "auto");

  // Write-only commands mpv refuses still succeed.
  EXPECT_EQ(text(seek_playback(*state_, 10)), "ok");
  EXPECT_EQ(text(pause_playback(*state_)), "ok");
  EXPECT_EQ(text(set_audio_device(*state_, "no-such-device")), "ok");

  const std::string a = tone("a.wav");
  ASSERT_EQ(text(play_track(*state_, a)), "ok");
  ASSERT_TRUE(eventually([&] {
    auto s = get_playback_state(*state_);
    // The tone lasts three seconds. Waiting for a duration above 2.5 makes sure the file has been
    // opened and not merely selected, which the seeks below depend on.
    return s.ok() && s->path == a && !s->idle && s->duration_seconds > 2.5;
  }));
  EXPECT_EQ(get_playback_state(*state_)->playlist_position, 0u);

  // Pausing before the seeks keeps the position still, so the limits below do not race against
  // playback.
  ASSERT_EQ(text(pause_playback(*state_)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->paused; }));
  ASSERT_EQ(text(seek_playback(*state_, 2)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->position_seconds > 1.9; }));
  // A negative target ends at the start of the track and not five seconds before the current
  // position.
  ASSERT_EQ(text(seek_playback(*state_, -5)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->position_seconds < 0.1; }));
  ASSERT_EQ(text(resume_playback(*state_)), "ok");
  EXPECT_TRUE(eventually([&] { return !get_playback_state(*state_)->paused; }));

  // Volumes are held between 0 and 100, so 150 is read back as 100 and -3 as 0.
  ASSERT_EQ(text(set_playback_volume(*state_, 150)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->volume == 100; }));
  ASSERT_EQ(text(set_playback_volume(*state_, -3)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->volume == 0; }));
  ASSERT_EQ(text(set_playback_muted(*state_, true)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->muted; }));

  // mpv reports "no" back as false.
  const std::vector<std::tuple<RepeatMode, json, json>> repeat = {
      {RepeatMode::one, "inf", false}, {RepeatMode::all, false, "inf"}, {RepeatMode::off, false, false}};
  // Both loop properties are checked for every mode, so a value left over from the previous mode
  // would be noticed. Going from one to all, for instance, must switch loop-file off as well as
  // loop-playlist on.
  for (const auto& [mode, file, list] : repeat) {
    ASSERT_EQ(text(set_repeat_mode(*state_, mode)), "ok");
    EXPECT_TRUE(eventually([&] { return property("loop-file") == file && property("loop-playlist") == list; }))
        << property("loop-file") << " " << property("loop-playlist");
  }

  ASSERT_EQ(text(stop_playback(*state_)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->idle; }));
}

TEST_F(PlaybackCommands, LevelingGainComesFromTheLoudnessRowsOfTheStartedTrack) {
  const std::string loud = tone("loud.wav"), quiet = tone("quiet.wav"), plain = tone("plain.wav");
  // -6.5 has an exact float form, so it can be compared for equality after its trip through the
  // database.
  store_gain(loud, -6.5f);
  store_gain(quiet, 30.0f);  // clamped
  settings([](AppSettings& s) { s.volume_leveling_enabled = true; });

  // The first requested path is missing, so playback starts with loud, and the gain must come from
  // that track and not from the head of the request.
  ASSERT_EQ(text(play_queue(*state_, {"/missing.wav", loud, quiet})), "ok");
  EXPECT_EQ(leveling().gain, -6.5f);
  EXPECT_TRUE(leveling().enabled);
  // Looks for the gain filter in mpv's own audio filter list, which shows that the value went
  // further than the controller's fields.
  EXPECT_TRUE(eventually([&] { return property("af").dump().find("tamber_gain") != std::string::npos; }))
      << property("af");

  ASSERT_EQ(text(play_track(*state_, plain)), "ok");
  // The tone has no loudness row, so the earlier gain must go while the enabled flag stays on.
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_TRUE(leveling().enabled);

  // play_queue_index takes the track from the saved session's queue.
  PlaybackSession saved;
  saved.queue_paths = {loud, quiet};
  ASSERT_TRUE(db::upsert_playback_session(db_path_, saved).ok());
  ASSERT_EQ(text(play_queue(*state_, {loud, quiet})), "ok");
  ASSERT_EQ(text(play_queue_index(*state_, 1)), "ok");
  // The saved queue has quiet at index 1. Its stored gain of 30 is limited to 24.
  EXPECT_EQ(leveling().gain, 24.0f);
  // Beyond the saved queue no track is handed over, and both requests still go.
  (void)play_queue_index(*state_, 7);
  EXPECT_EQ(leveling().gain, std::nullopt);

  // The interface names the current track: applied. Another track: nothing changes.
  ASSERT_EQ(text(play_queue(*state_, {quiet, loud})), "ok");
  ASSERT_TRUE(eventually([&] { return property("path") == quiet; }));
  ASSERT_EQ(text(play_track(*state_, plain)), "ok");  // clears the gain
  ASSERT_TRUE(eventually([&] { return property("path") == plain; }));
  // mpv is playing plain, so a request that names loud must not bring in loud's -6.5.
  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, loud)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  ASSERT_EQ(text(play_queue(*state_, {plain, loud})), "ok");
  ASSERT_TRUE(eventually([&] { return property("path") == plain; }));
  {
    auto player = state_->player.lock();
    // A gain is set by hand so that there is something to clear: plain is the current track but
    // has no loudness row. The block releases the player lock before the command needs it.
    ASSERT_TRUE(mpv::set_volume_leveling_gain(**player, 3.0f, true).ok());
  }
  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, plain)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  // The saved queue still reads loud, quiet while mpv holds plain, loud. Index 1 therefore looks
  // up quiet's gain although loud starts playing, and that gain is cleared by hand below so that
  // -6.5 can come only from the command being tested.
  ASSERT_EQ(text(play_queue_index(*state_, 1)), "ok");
  ASSERT_TRUE(eventually([&] { return property("path") == loud; }));
  {
    auto player = state_->player.lock();
    ASSERT_TRUE(mpv::set_volume_leveling_gain(**player, std::nullopt, true).ok());
  }
  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, loud)), "ok");
  EXPECT_EQ(leveling().gain, -6.5f);

  // A null path clears the gain at once.
  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, std::nullopt)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);

  // Leveling off: nothing is looked up and the flag follows.
  settings([](AppSettings& s) { s.volume_leveling_enabled = false; });
  // loud still has its row, so an empty gain here shows that the setting decides and not the lack
  // of data.
  ASSERT_EQ(text(play_queue(*state_, {loud})), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_FALSE(leveling().enabled);
}

TEST_F(PlaybackCommands, LevelingForATrackWithoutMpvOnlyClearsOnNull) {
  settings([](AppSettings& s) { s.volume_leveling_enabled = true; });
  {
    auto player = state_->player.lock();
    // Without mpv this just fills the controller's fields, which gives the calls below a gain to
    // keep or to clear.
    ASSERT_TRUE(mpv::set_volume_leveling_gain(**player, 5.0f, true).ok());
  }
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("/a.wav"))), "ok");
  // With no mpv there is no current track to match the named one, so the gain stays as it was.
  EXPECT_EQ(leveling().gain, 5.0f);
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::nullopt)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_FALSE(mpv_running());

  // In backend mode play_queue_index drops the gain and the flag before it
  // reaches for mpv.
  settings([](AppSettings& s) { s.library_source = LibrarySource::tamber_backend; });
  {
    auto player = state_->player.lock();
    ASSERT_TRUE(mpv::set_volume_leveling_gain(**player, 5.0f, true).ok());
  }
  // The call fails at the connection, yet both fields are already cleared, which shows the order
  // of the two steps.
  EXPECT_EQ(text(play_queue_index(*state_, 0)), "No active playback session");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_FALSE(leveling().enabled);
}

TEST_F(PlaybackCommands, SessionSyncLoadsThePlayablePartAtTheSavedPlace) {
  const std::string a = tone("a.wav"), b = tone("b.wav"), c = tone("c.wav");

  // Nothing playable and no mpv: nothing is started.
  PlaybackSession gone;
  gone.queue_paths = {"/missing/1.wav", "/missing/2.wav"};
  // The same session is used again at the end with mpv running, where it stops playback instead of
  // doing nothing.
  EXPECT_EQ(text(sync_playback_session(*state_, gone)), "ok");
  EXPECT_FALSE(mpv_running());

  // The first file is missing: index 1 of the saved queue becomes the
  // second of the two playable entries, which is the saved queue's third.
  PlaybackSession session;
  session.queue_paths = {"/missing/1.wav", b, c};
  session.current_index = 1;
  session.position_seconds = 1.5;
  session.paused = true;
  session.repeat_mode = RepeatMode::all;
  ASSERT_EQ(text(sync_playback_session(*state_, session)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{b, c}));
  // The position is compared with 1.4 and not 1.5 to leave room for where the seek lands. The
  // session is paused, so the position stays there while it is polled.
  EXPECT_TRUE(eventually([&] {
    auto s = get_playback_state(*state_);
    return s.ok() && s->path == c && s->playlist_position == 1u && s->paused && s->position_seconds > 1.4;
  })) << playback_state_response(*get_playback_state(*state_));
  EXPECT_EQ(property("loop-playlist"), "inf");
  EXPECT_EQ(property("loop-file"), false);

  // An index beyond the end selects the last entry; no position, no seek.
  session.queue_paths = {a, b};
  // Two entries are playable, so index 9 is brought down to 1 and b is selected.
  session.current_index = 9;
  // Not a number stands for a position that cannot be used. The session before this one left the
  // player paused, so this one also shows that playback is resumed.
  session.position_seconds = std::nan("");
  session.paused = false;
  ASSERT_EQ(text(sync_playback_session(*state_, session)), "ok");
  EXPECT_TRUE(eventually([&] {
    auto s = get_playback_state(*state_);
    return s.ok() && s->path == b && !s->paused;
  }));

  // With mpv running, a session with nothing playable stops it.
  ASSERT_EQ(text(sync_playback_session(*state_, gone)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->idle; }));
}

TEST_F(PlaybackCommands, SaveStoresTheSessionAndOnlyBackendModeUploads) {
  std::atomic<int> uploads{0};
  // Counts the calls and echoes the session. The settings are still in their default library mode,
  // so the count has to stay at zero.
  set_session_uploader_for_test([&](const AppSettings&, const PlaybackSession& s) -> Result<PlaybackSession> {
    ++uploads;
    return s;
  });
  PlaybackSession session;
  session.queue_paths = {"/a.flac", "/b.flac"};
  session.base_queue_paths = {"/b.flac", "/a.flac"};
  session.current_index = 1;
  session.position_seconds = 12.25;
  session.repeat_mode = RepeatMode::one;
  session.shuffle_enabled = true;

  auto stored = save_playback_session(*state_, session);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  // The whole record is compared, including the unshuffled order and the shuffle flag, first as
  // returned and then as read back from the database.
  EXPECT_EQ(*stored, session);
  EXPECT_EQ(*db::load_playback_session(db_path_), session);
  EXPECT_FALSE((*state_->playback_sync->lock())->in_flight);
  EXPECT_EQ(uploads.load(), 0);
}

TEST_F(PlaybackCommands, BackendSavesDuringAnUploadCollapseIntoOneMore) {
  settings([](AppSettings& s) {
    s.library_source = LibrarySource::tamber_backend;
    s.tamber_backend_url = "http://127.0.0.1:9";
  });
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::uint64_t> uploaded;
  // Records the index, which tells the saves apart, then blocks until the test lets go. Waiting on
  // the condition variable gives up the mutex, so the test can look at the list meanwhile. The
  // changed position marks the answer as the server's.
  set_session_uploader_for_test([&](const AppSettings&, const PlaybackSession& s) -> Result<PlaybackSession> {
    std::unique_lock lock(m);
    uploaded.push_back(s.current_index);
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    PlaybackSession from_server = s;
    from_server.position_seconds = 99;
    return from_server;
  });
  // Each save has to return its own session at once, even while an earlier upload is still
  // blocked.
  auto save = [&](std::uint64_t index) {
    PlaybackSession s;
    s.queue_paths = {"tamber-track:1", "tamber-track:2", "tamber-track:3", "tamber-track:4"};
    s.current_index = index;
    auto stored = save_playback_session(*state_, s);
    ASSERT_TRUE(stored.ok()) << stored.error().message();
    EXPECT_EQ(stored->current_index, index);
  };
  save(0);
  {
    std::unique_lock lock(m);
    // The first upload must be under way before more saves follow; otherwise a later session could
    // take the place of index 0 before it was sent.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return uploaded.size() == 1; }));
  }
  // Index 1 waits behind the blocked upload, index 2 replaces it and index 3 replaces that, so a
  // single further upload carries 3.
  save(1);
  save(2);
  save(3);
  {
    std::lock_guard lock(m);
    // The flag stays set, so the second upload passes through the hook without blocking.
    release = true;
    cv.notify_all();
  }
  // The in-flight mark is cleared once the waiting session has been sent too, so the list is
  // complete from here on.
  ASSERT_TRUE(eventually([&] { return !(*state_->playback_sync->lock())->in_flight; }));
  // Held to the end of the test. An upload started by the refused save below would block in the
  // hook on this mutex and be seen as still in flight.
  std::lock_guard lock(m);
  EXPECT_EQ(uploaded, (std::vector<std::uint64_t>{0, 3}));
  // The server's answer became the local session.
  auto local = db::load_playback_session(db_path_);
  EXPECT_EQ(local->current_index, 3u);
  EXPECT_EQ(local->position_seconds, 99);

  // A save whose local write fails queues nothing for the server.
  {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    // The session row exists from the saves above, so the next save is an update and runs into the
    // trigger. Rows with other keys are not affected.
    ASSERT_TRUE(db->execute_batch("CREATE TRIGGER refuse_session BEFORE UPDATE ON settings "
                                  "WHEN NEW.key = 'playback_session' BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                    .ok());
  }
  PlaybackSession refused;
  refused.current_index = 2;
  EXPECT_FALSE(save_playback_session(*state_, refused).ok());
  EXPECT_EQ(uploaded, (std::vector<std::uint64_t>{0, 3}));
  EXPECT_FALSE((*state_->playback_sync->lock())->pending.has_value());
  EXPECT_FALSE((*state_->playback_sync->lock())->in_flight);
}

TEST_F(PlaybackCommands, BackendReferencesPlayFromOfflineCopiesOnly) {
  settings([](AppSettings& s) {
    s.library_source = LibrarySource::tamber_backend;
    s.tamber_backend_url = "http://127.0.0.1:9";
  });
  const std::string copy = tone("copy.wav");
  // Track 7 has a copy whose file exists, while the row for track 8 points to a file that does
  // not.
  ASSERT_TRUE(db::upsert_offline_download(db_path_, {"tamber-track:7", copy, std::nullopt, AudioQuality::original,
                                                     std::nullopt, "2026-01-02T00:00:00Z"})
                  .ok());
  ASSERT_TRUE(db::upsert_offline_download(db_path_, {"tamber-track:8", "/gone/8.wav", std::nullopt,
                                                     AudioQuality::original, std::nullopt, "2026-01-01T00:00:00Z"})
                  .ok());
  ASSERT_EQ(text(play_queue(*state_, {"tamber-track:7"})), "ok");
  // mpv is given the local file of the copy and not the backend reference.
  EXPECT_TRUE(eventually([&] { return playlist() == std::vector<std::string>{copy}; }));
  // A copy whose file is gone would stream, which this build cannot.
  EXPECT_EQ(text(play_queue(*state_, {"tamber-track:7", "tamber-track:8"})), "play_queue is not available in this build");
  EXPECT_EQ(text(play_track(*state_, "tamber-track:9")), "play_track is not available in this build");
  PlaybackSession restored;
  restored.queue_paths = {"tamber-track:7"};
  ASSERT_EQ(text(sync_playback_session(*state_, restored)), "ok");
  EXPECT_EQ(testing::read_file(tree_.data_dir() / "mpv.m3u8"), copy + "\n");
  // One entry without a copy is enough to fail the whole session, even though the first could
  // play.
  restored.queue_paths = {"tamber-track:7", "tamber-track:9"};
  EXPECT_EQ(text(sync_playback_session(*state_, restored)), "sync_playback_session is not available in this build");
  // What a stream address could never be made from fails before any of that.
  EXPECT_EQ(text(play_queue(*state_, {"tamber-track:7", copy})), "Invalid backend track reference");
  EXPECT_EQ(text(play_queue(*state_, {"tamber-track: "})), "Invalid backend track reference");
  // The leveling command finds the location mpv plays the same way.
  ASSERT_TRUE(eventually([&] { return property("path") == copy; }));
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("tamber-track:7"))), "ok");
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("tamber-track: "))),
            "Invalid backend track reference");
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("tamber-track:9"))),
            "apply_volume_leveling_for_track is not available in this build");
  // Track 9 has no copy, so it needs a stream address, and the missing URL is now reported ahead
  // of the message that streaming is not available.
  settings([](AppSettings& s) { s.tamber_backend_url.reset(); });
  EXPECT_EQ(text(append_queue(*state_, {"tamber-track:9"})), "Tamber backend URL is not configured");
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("tamber-track:9"))),
            "Tamber backend URL is not configured");
  // The vanished copy's row went on the way.
  auto rows = db::load_offline_downloads(db_path_);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().track_path, "tamber-track:7");
}

TEST_F(PlaybackCommands, OfflineListForgetsCopiesWhoseFilesAreGone) {
  const std::string kept = tone("kept.wav");
  // b has the latest time and would head the list if its file were there. a and c share one file,
  // which is allowed because each row is looked at on its own.
  for (auto [ref, file, at] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"tamber-track:a", kept, "2026-01-01T00:00:00Z"},
           {"tamber-track:b", "/gone/b.wav", "2026-01-03T00:00:00Z"},
           {"tamber-track:c", kept, "2026-01-02T00:00:00Z"}})
    ASSERT_TRUE(db::upsert_offline_download(db_path_, {ref, file, "audio/wav", AudioQuality::streaming, 10, at}).ok());
  auto listed = list_offline_downloads(db_path_);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  // The newest copy comes first, so c from the second of January stands before a from the first.
  EXPECT_EQ((*listed)[0].track_path, "tamber-track:c");
  EXPECT_EQ((*listed)[1].track_path, "tamber-track:a");
  // Reading the table directly shows that the row of b was deleted and not merely left out of the
  // answer.
  EXPECT_EQ(db::load_offline_downloads(db_path_)->size(), 2u);
}

TEST_F(PlaybackCommands, APoisonedPlayerLockRefusesEveryPlayerCommand) {
  const std::string a = tone("a.wav");
  // Puts the lock into the state it has after a holder failed, so that every later attempt to take
  // the player is refused.
  state_->player.poison_for_test();
  const std::vector<std::pair<const char*, std::function<Status()>>> commands = {
      {"play_queue", [&] { return play_queue(*state_, {a}); }},
      {"play_track", [&] { return play_track(*state_, a); }},
      {"append_queue", [&] { return append_queue(*state_, {a}); }},
      {"clear_queue", [&] { return clear_queue(*state_); }},
      {"play_queue_index", [&] { return play_queue_index(*state_, 0); }},
      {"seek_playback", [&] { return seek_playback(*state_, 1); }},
      {"get_playback_state",
       [&] {
         // The table holds functions that return a Status, so the snapshot is dropped and only its
         // success or error is passed on.
         auto snapshot = get_playback_state(*state_);
         return snapshot.ok() ? ok_status() : Status(std::move(snapshot).error());
       }},
      {"set_repeat_mode", [&] { return set_repeat_mode(*state_, RepeatMode::all); }},
      {"apply_volume_leveling_for_track", [&] { return apply_volume_leveling_for_track(*state_, std::nullopt); }},
      {"sync_playback_session", [&] { return sync_playback_session(*state_, {}); }},
      {"update_now_playing_metadata", [&] {
         NowPlayingMetadata m;
         m.title = "T";
         return update_now_playing_metadata(*state_, m);
       }},
  };
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    EXPECT_EQ(text(run()), "Unable to acquire player state");
  }
  clear_now_playing_metadata(*state_);  // never fails
  // Data commands keep working.
  EXPECT_TRUE(save_playback_session(*state_, {}).ok());
  // play_queue and play_track would otherwise start mpv; none may be registered after they were
  // refused.
  EXPECT_FALSE(mpv::registered_mpv_pids().size());
}

TEST_F(PlaybackCommands, NowPlayingTitleAndArtworkFollowTheInterface) {
  NowPlayingMetadata m;
  m.title = "Song";
  // A 1x1 PNG.
  m.artwork_data_url =
      "data:image/PNG;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  // No mpv: nothing is written.
  ASSERT_EQ(text(update_now_playing_metadata(*state_, m)), "ok");
  EXPECT_FALSE(fs::exists(tree_.data_dir() / "mpv.artwork"));

  ASSERT_EQ(text(play_track(*state_, tone("a.wav"))), "ok");
  // The title and artwork belong to the loaded file, so the test waits until mpv knows its
  // duration.
  ASSERT_TRUE(eventually([&] { return property("duration").is_number(); }));
  ASSERT_EQ(text(update_now_playing_metadata(*state_, m)), "ok");
  EXPECT_EQ(property("force-media-title"), "Song");
  // Takes a copy of the path, as the field may change when the metadata is cleared, while the test
  // still has to check the file. The lock lasts for this statement alone.
  std::optional<fs::path> artwork = (*state_->player.lock())->current_artwork;
  ASSERT_TRUE(artwork);
  // The data URL spells its type image/PNG in mixed case, and the file still gets a lower-case
  // extension.
  EXPECT_EQ(artwork->extension(), ".png");
  EXPECT_TRUE(fs::exists(*artwork));

  clear_now_playing_metadata(*state_);
  // Clearing removes the artwork file from disk and also empties the title that was forced on mpv.
  EXPECT_FALSE(fs::exists(*artwork));
  EXPECT_EQ(property("force-media-title"), "");
}

}  // namespace
}  // namespace tamber::app::playback
