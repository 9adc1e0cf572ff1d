#pragma once
// The playback command bodies (queue, transport and output, leveling,
// session, now playing) against a real mpv (ao=null) and a real database in a
// temporary tree, with short tones made by ffmpeg. Their suites use each
// other's bodies to set mpv up.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/app_test_support.h"
#include "app/commands/leveling_commands.h"
#include "app/commands/now_playing_commands.h"
#include "app/commands/offline_commands.h"
#include "app/commands/queue_commands.h"
#include "app/commands/session_commands.h"
#include "app/commands/transport_commands.h"
#include "app/secrets.h"
#include "db/database.h"
#include "db/loudness_store.h"
#include "db/offline_store.h"
#include "db/session_store.h"
#include "db/settings_store.h"
#include "mpv/mpv_controller.h"
#include "mpv/mpv_ipc.h"
#include "platform/child_process.h"
#include "platform/secret_store.h"
#include "support/mpv_waits.h"

namespace tamber::app::testing {

using nlohmann::json;

class PlaybackCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.apply_to_process();
    // Slowed down, so that no queue of short tones runs out while a test looks at it.
    testing::write_file(tree_.root() / "config/mpv/mpv.conf", "ao=null\nvo=null\nspeed=0.2\n");
    tamber::testing::widen_mpv_waits();
    fs::create_directories(tree_.data_dir());
    db_path_ = tree_.data_dir() / "library.sqlite";
    ASSERT_TRUE(db::init_database(db_path_).ok());
    auto controller = mpv::new_mpv_controller(tree_.data_dir() / "mpv.sock", EqualizerPreset::flat, {}, std::nullopt);
    controller.app_handle = events_;
    state_ = std::make_shared<AppState>(db_path_, std::make_shared<platform::MemorySecretStore>(),
                                        std::make_shared<Guarded<PlaybackSyncState>>(), std::move(controller));
  }

  void TearDown() override {
    set_session_uploader_for_test(nullptr);
    state_.reset();
    mpv::kill_registered_mpv_processes();
    tamber::testing::restore_mpv_waits();
  }

  // A short tone at a low sample rate (quick to make).
  std::string tone(const std::string& name, int seconds = 3) {
    fs::path path = tree_.root() / "music" / name;
    fs::create_directories(path.parent_path());
    auto out = platform::run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds),
                                       "-y", path.string()});
    EXPECT_TRUE(out.ok() && out->exit_code == 0) << (out.ok() ? out->stderr_text : out.error().full_text());
    return path.string();
  }

  void settings(const std::function<void(AppSettings&)>& edit) {
    auto current = load_app_settings(db_path_, *state_->secrets);
    ASSERT_TRUE(current.ok());
    edit(*current);
    ASSERT_TRUE(write_app_settings(db_path_, *current, *state_->secrets).ok());
  }

  void store_gain(const std::string& path, float gain) {
    db::TrackLoudnessRow row;
    row.track_path = path;
    row.target_gain_db = gain;
    ASSERT_TRUE(db::upsert_track_loudness(db_path_, {row}).ok());
  }

  // A property read over a connection of its own, under the player lock.
  json property(const std::string& name) {
    auto player = state_->player.lock();
    EXPECT_TRUE(player);
    auto connection = mpv::connect_mpv(**player);
    EXPECT_TRUE(connection.ok()) << connection.error().message();
    if (!connection.ok()) return nullptr;
    auto value = mpv::mpv_request(*connection, {"get_property", {name}});
    return value.ok() ? *value : json("error: " + value.error().message());
  }

  std::vector<std::string> playlist() {
    std::vector<std::string> files;
    for (const auto& entry : property("playlist")) files.push_back(entry.value("filename", ""));
    return files;
  }

  bool mpv_running() {
    auto player = state_->player.lock();
    return player && (*player)->child.has_value();
  }

  struct Leveling {
    std::optional<float> gain;
    bool enabled;
  };
  Leveling leveling() {
    auto player = state_->player.lock();
    return {(*player)->leveling_gain_db, (*player)->leveling_enabled};
  }

  static std::string text(const Status& s) { return s.ok() ? "ok" : s.error().message(); }

  TempTree tree_;
  fs::path db_path_;
  std::shared_ptr<MemoryEventSink> events_ = std::make_shared<MemoryEventSink>();
  std::shared_ptr<AppState> state_;
};

}  // namespace tamber::app::testing

namespace tamber::app {
using testing::PlaybackCommands;
}  // namespace tamber::app
