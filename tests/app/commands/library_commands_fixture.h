#pragma once
// Shared set-up of the library command suites: a registered state over a
// fresh temporary database, calls through the real dispatcher, and small
// tagged FLAC files generated with ffmpeg.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/secrets.h"
#include "app/app_test_support.h"
#include "db/database.h"
#include "db/library_query.h"
#include "mpv/mpv_controller.h"
#include "platform/secret_store.h"
#include "support/ceiling.h"

namespace tamber::app::testing {

struct CommandResult {
  bool ok = false;
  nlohmann::json value;  // the answer, or the error text as a JSON string

  std::string error() const { return ok ? std::string("<ok>") : value.get<std::string>(); }
};

class LibraryCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Before the controller: its socket path comes from XDG_RUNTIME_DIR.
    tree_.apply_to_process();
    std::filesystem::create_directories(tree_.data_dir());
    db_path_ = tree_.data_dir() / "library.sqlite";
    ASSERT_TRUE(db::init_database(db_path_).ok());
    auto controller = mpv::new_mpv_controller(tree_.data_dir() / "mpv.sock", EqualizerPreset::flat, {}, std::nullopt);
    state_ = std::make_shared<AppState>(db_path_, std::make_shared<platform::MemorySecretStore>(),
                                        std::make_shared<Guarded<PlaybackSyncState>>(), std::move(controller));
    host_.manage_state(state_);
    music_ = tree_.root() / "music";
    std::filesystem::create_directories(music_);
  }

  CommandResult call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto future = promise->get_future();
    CommandCall c{name, CommandPayload::json(args.dump()),
                  std::make_shared<Responder>([promise](CommandAnswer a) { promise->set_value(std::move(a)); })};
    if (!dispatch_command(host_, c)) {
      ADD_FAILURE() << name << " is no command";
      return {};
    }
    if (future.wait_for(tamber::testing::kWaitCeiling) != std::future_status::ready) {
      ADD_FAILURE() << name << " was never answered";
      return {};
    }
    auto a = future.get();
    return {a.ok, nlohmann::json::parse(a.json)};
  }

  // The answer of a call that must succeed.
  nlohmann::json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.value.dump();
    return r.value;
  }

  // A 1 s FLAC tone with the given tags (ffmpeg -metadata pairs).
  std::string make_track(const std::string& relative, const std::map<std::string, std::string>& tags) {
    auto path = music_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=1";
    for (const auto& [k, v] : tags) cmd += " -metadata '" + k + "=" + v + "'";
    cmd += " '" + path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path.string();
  }

  // Scans the music folder and answers the bootstrap payload.
  nlohmann::json scan() { return ok("scan_library", {{"folder", music_.string()}}); }

  // The bootstrap payload as a fresh read of the database gives it, which
  // every answer from the kept library must equal.
  nlohmann::json fresh_answer() {
    auto payload = db::load_bootstrap_payload(db_path_, load_app_settings(db_path_, *state_->secrets).value());
    EXPECT_TRUE(payload.ok());
    return payload.ok() ? nlohmann::json::parse(bootstrap_payload_response(*payload)) : nlohmann::json();
  }

  static const nlohmann::json* find_track(const nlohmann::json& bootstrap, const std::string& path) {
    for (const auto& t : bootstrap["library"]["tracks"])
      if (t["path"] == path) return &t;
    return nullptr;
  }
  static nlohmann::json track(const nlohmann::json& bootstrap, const std::string& path) {
    auto* t = find_track(bootstrap, path);
    EXPECT_NE(t, nullptr) << path;
    return t ? *t : nlohmann::json();
  }

  // Switches the stored library source (other settings stay).
  void set_backend_mode() {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('library_source', 'tamber_backend')")
                    .ok());
  }

  TempTree tree_;
  MemoryHost host_;
  std::filesystem::path db_path_;
  std::filesystem::path music_;
  std::shared_ptr<AppState> state_;
};

}  // namespace tamber::app::testing
