#pragma once
// The playback engine's record: the one mpv process of this run, its IPC
// endpoint, queue file, artwork folder, filter state and observer flag. It lives
// behind the player lock of the application state; every function here runs
// with that lock held (the observer thread shares only `observer_running` and
// `observer_stop`).
//
// mpv is started lazily by ensure_mpv_connection. Every started mpv is recorded
// in a process-wide pid registry that holds only children not reaped yet, so
// that every way out of the program can end them without the controller.

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "mpv/mpv_ipc.h"
#include "shared/event_sink.h"
#include "shared/model/app_settings.h"
#include "shared/model/enums.h"
#include "shared/result.h"

namespace tamber::mpv {

struct MpvController {
  MpvController() = default;
  ~MpvController();
  // A moved-from controller owns nothing and its drop does nothing.
  MpvController(MpvController&& other) noexcept;
  MpvController& operator=(MpvController&& other) noexcept;
  MpvController(const MpvController&) = delete;
  MpvController& operator=(const MpvController&) = delete;

  std::optional<int> child;                // pid of the running mpv
  std::shared_ptr<EventSink> app_handle;   // where the observer emits "mpv-property"
  std::filesystem::path pipe_name;         // the IPC socket path, fixed for the run
  std::filesystem::path queue_file;        // mpv.m3u8
  std::filesystem::path artwork_dir;       // mpv.artwork
  std::optional<std::filesystem::path> current_artwork;
  std::optional<std::filesystem::path> mpv_path;
  std::optional<float> leveling_gain_db;   // normalised: finite, |g| >= 0.05, within +-24
  std::shared_ptr<std::atomic<bool>> observer_running = std::make_shared<std::atomic<bool>>(false);
  // Set by shutdown: the observer emits nothing more, even from lines it has
  // already read, so that its wait for the thread is one emit long at most.
  std::shared_ptr<std::atomic<bool>> observer_stop = std::make_shared<std::atomic<bool>>(false);
  EqualizerBands custom_bands{};
  bool leveling_enabled = false;
  EqualizerPreset preset = EqualizerPreset::flat;
  // mpv acknowledged the chain the filter fields above describe. Cleared by
  // every change of them and every send that failed (mpv may then hold an
  // older chain), so that an unchanged gain is sent again instead of being
  // answered as applied.
  bool filters_applied = false;

 private:
  bool owns_ = true;
};

// ipc_base_path is the data folder joined with `mpv.sock`; the queue file and
// the artwork folder take its stem. No file of that name is created.
MpvController new_mpv_controller(const std::filesystem::path& ipc_base_path, EqualizerPreset preset,
                                 const EqualizerBands& custom_bands,
                                 std::optional<std::filesystem::path> mpv_path);

// Forgets an mpv that has exited (reaping it and dropping its registry entry).
Status reap_exited_mpv(MpvController& controller);

// Ends the running mpv and removes the queue file, the current artwork file and
// a socket file left behind. Harmless to repeat.
void shutdown_mpv(MpvController& controller);

// Ends every registered mpv process group and empties the registry. Safe to
// call from any thread without the player lock (the console waiter does).
void kill_registered_mpv_processes();

// shutdown_mpv, then kill_registered_mpv_processes; the controller's destructor.
void drop_mpv_controller(MpvController& controller);

// A connection to the running mpv, launching it first when none runs. Every
// connection starts the observer when none runs and re-applies the filter chain.
Result<MpvConnection> ensure_mpv_connection(MpvController& controller);

// How long a launch waits for mpv's endpoint before it gives up.
inline constexpr std::chrono::milliseconds kEndpointWait{3000};
// Sets that wait for every later launch of this process. Only test runs change
// it (the HTTP shell's option, the suites' fixtures): a sanitizer build on a
// loaded machine can take longer to start mpv than a desktop does, and a test
// that only needs mpv running is not about that limit.
void set_endpoint_wait(std::chrono::milliseconds wait);

// A connection to the running mpv; never launches ("No active playback session").
Result<MpvConnection> connect_mpv(MpvController& controller);

// A plain connection on the endpoint ("Unable to connect to mpv IPC socket"):
// no reap, no observer, no filter chain. For bodies that open their own
// connection and then call ensure_property_observer.
Result<MpvConnection> open_mpv_connection(const MpvController& controller);

// The launch command line after the executable.
std::vector<std::string> mpv_launch_arguments(const MpvController& controller);

// The registry's current ids (for tests and diagnostics).
std::vector<int> registered_mpv_pids();

}  // namespace tamber::mpv
