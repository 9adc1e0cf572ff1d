#include "mpv/mpv_controller.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "mpv/filter_chain.h"
#include "mpv/property_observer.h"
#include "platform/child_process.h"
#include "platform/ipc_socket.h"
#include "shared/file_status.h"
#include "shared/guarded.h"

namespace tamber::mpv {
namespace {

std::atomic<std::chrono::milliseconds::rep> g_endpoint_wait_ms{kEndpointWait.count()};
// mpv creates its socket some 100 ms after the start; a short poll lets the
// first command follow within milliseconds of it.
constexpr auto kEndpointPoll = std::chrono::milliseconds(2);

struct PidRegistry {
  std::vector<int> pids;
  std::vector<std::filesystem::path> sockets;
};

// Never destroyed: the console waiter may end the registered processes while
// the process is already running its static destructors.
Guarded<PidRegistry>& pid_registry() {
  static auto* registry = new Guarded<PidRegistry>();
  return *registry;
}

void register_child(int pid, const std::filesystem::path& socket) {
  auto lock = pid_registry().lock();
  if (!lock) return;
  (*lock)->pids.push_back(pid);
  auto& sockets = (*lock)->sockets;
  if (std::find(sockets.begin(), sockets.end(), socket) == sockets.end()) sockets.push_back(socket);
}

void remove_pid(std::vector<int>& pids, int pid) { pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end()); }

void remove_file_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Candidates whose --version probe could be run: each is probed once per
// process, not before every launch.
Guarded<std::vector<std::string>>& probed_candidates() {
  static auto* probed = new Guarded<std::vector<std::string>>();
  return *probed;
}

bool already_probed(const std::string& candidate) {
  auto lock = probed_candidates().lock();
  return lock && std::find((*lock)->begin(), (*lock)->end(), candidate) != (*lock)->end();
}

// Accepted once the probe could be started: its exit code says nothing about
// whether playback works, and a child reaped by its own pid can always be
// waited for, so its end is awaited in the background.
bool probe_accepts(const std::string& candidate) {
  if (!platform::spawn_unattended({candidate, "--version"}).ok()) return false;
  if (auto lock = probed_candidates().lock()) (*lock)->push_back(candidate);
  return true;
}

Error mpv_not_found() {
  return Error("Bundled mpv was not found. Reinstall Tamber or make mpv available on PATH.");
}

struct ExecutableChoice {
  std::string executable;
  bool needs_probe = false;  // found on PATH and not yet probed in this process
};

Result<ExecutableChoice> choose_mpv_executable(const MpvController& controller) {
  if (controller.mpv_path && path_exists(*controller.mpv_path)) return ExecutableChoice{controller.mpv_path->string()};
  auto found = platform::find_on_path("mpv");
  if (!found) return mpv_not_found();
  return ExecutableChoice{found->string(), !already_probed(found->string())};
}

// The observer's connection closes with its process and its stop flag is
// set, so only an emit already under way can remain: waits for the thread.
void await_observer_end(MpvController& controller) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (controller.observer_running->load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Ends a child the launch has just made, or one that hung, without the rest
// of shutdown_mpv: the queue file and the artwork belong to the command that
// asked for mpv.
void end_launched_child(MpvController& controller) {
  if (!controller.child) return;
  const int pid = *controller.child;
  controller.child.reset();
  if (auto lock = pid_registry().lock()) remove_pid((*lock)->pids, pid);
  platform::kill_process_group(pid);
  platform::remove_socket_file(controller.pipe_name);
}

Result<MpvConnection> start_and_connect(MpvController& controller, const std::string& executable) {
  std::vector<std::string> argv{executable};
  for (auto& arg : mpv_launch_arguments(controller)) argv.push_back(std::move(arg));

  // A socket file left by an mpv that was killed would only answer "refused".
  platform::remove_socket_file(controller.pipe_name);
  // mpv must stop when Tamber dies, also by SIGKILL or a crash.
  auto pid = platform::spawn_detached(argv, platform::ChildLifetime::kEndsWithUs);
  if (!pid.ok()) return std::move(pid).error().context("Failed to launch mpv at " + executable);
  register_child(*pid, controller.pipe_name);
  controller.child = *pid;

  // Set when the wait ends for another reason than the deadline; that error
  // is then returned as it is.
  bool stopped_early = false;
  auto between_attempts = [&controller, &stopped_early]() -> Status {
    stopped_early = true;
    TAMBER_TRY_STATUS(reap_exited_mpv(controller));
    if (!controller.child) return Error("mpv exited before its IPC endpoint was ready");
    stopped_early = false;
    return ok_status();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_endpoint_wait_ms.load());
  auto socket = platform::IpcSocket::connect_with_retry(controller.pipe_name, deadline, kEndpointPoll, between_attempts);
  if (!socket.ok()) {
    if (stopped_early) return std::move(socket).error();
    shutdown_mpv(controller);
    return std::move(socket).error().context("mpv IPC endpoint was not created");
  }
  return MpvConnection(std::move(socket).value(), *pid);
}

Result<MpvConnection> launch_mpv(MpvController& controller) {
  TAMBER_ASSIGN_OR_RETURN(auto choice, choose_mpv_executable(controller));
  auto connection = start_and_connect(controller, choice.executable);
  // The probe costs as much as the launch, and slows a launch it runs beside,
  // so it runs once the launch has settled. Its verdict still decides: a
  // candidate it rejects leaves no mpv behind and answers as if none was found.
  if (choice.needs_probe && !probe_accepts(choice.executable)) {
    if (connection.ok()) connection->close();
    end_launched_child(controller);
    return mpv_not_found();
  }
  return connection;
}

}  // namespace

Result<MpvConnection> open_mpv_connection(const MpvController& controller) {
  auto socket = platform::IpcSocket::connect(controller.pipe_name);
  if (!socket.ok()) return std::move(socket).error().context("Unable to connect to mpv IPC socket");
  return MpvConnection(std::move(socket).value(), controller.child.value_or(0));
}

MpvController::~MpvController() {
  if (owns_) drop_mpv_controller(*this);
}

MpvController::MpvController(MpvController&& other) noexcept
    : child(std::move(other.child)),
      app_handle(std::move(other.app_handle)),
      pipe_name(std::move(other.pipe_name)),
      queue_file(std::move(other.queue_file)),
      artwork_dir(std::move(other.artwork_dir)),
      current_artwork(std::move(other.current_artwork)),
      mpv_path(std::move(other.mpv_path)),
      leveling_gain_db(other.leveling_gain_db),
      observer_running(std::move(other.observer_running)),
      observer_stop(std::move(other.observer_stop)),
      custom_bands(other.custom_bands),
      leveling_enabled(other.leveling_enabled),
      preset(other.preset),
      filters_applied(other.filters_applied),
      owns_(other.owns_) {
  other.owns_ = false;
  other.child.reset();
  other.current_artwork.reset();
  other.observer_running = std::make_shared<std::atomic<bool>>(false);
  other.observer_stop = std::make_shared<std::atomic<bool>>(false);
}

MpvController& MpvController::operator=(MpvController&& other) noexcept {
  if (this == &other) return *this;
  if (owns_) shutdown_mpv(*this);
  child = std::move(other.child);
  app_handle = std::move(other.app_handle);
  pipe_name = std::move(other.pipe_name);
  queue_file = std::move(other.queue_file);
  artwork_dir = std::move(other.artwork_dir);
  current_artwork = std::move(other.current_artwork);
  mpv_path = std::move(other.mpv_path);
  leveling_gain_db = other.leveling_gain_db;
  observer_running = std::move(other.observer_running);
  observer_stop = std::move(other.observer_stop);
  custom_bands = other.custom_bands;
  leveling_enabled = other.leveling_enabled;
  preset = other.preset;
  filters_applied = other.filters_applied;
  owns_ = other.owns_;
  other.owns_ = false;
  other.child.reset();
  other.current_artwork.reset();
  other.observer_running = std::make_shared<std::atomic<bool>>(false);
  other.observer_stop = std::make_shared<std::atomic<bool>>(false);
  return *this;
}

MpvController new_mpv_controller(const std::filesystem::path& ipc_base_path, EqualizerPreset preset,
                                 const EqualizerBands& custom_bands,
                                 std::optional<std::filesystem::path> mpv_path) {
  MpvController controller;
  controller.pipe_name = platform::mpv_ipc_socket_path(platform::current_process_id());
  controller.queue_file = std::filesystem::path(ipc_base_path).replace_extension("m3u8");
  controller.artwork_dir = std::filesystem::path(ipc_base_path).replace_extension("artwork");
  controller.mpv_path = std::move(mpv_path);
  controller.preset = preset;
  controller.custom_bands = custom_bands;
  return controller;
}

std::vector<std::string> mpv_launch_arguments(const MpvController& controller) {
  return {
      "--idle=yes",
      "--force-window=no",
      "--vo=null",
      "--audio-display=external-first",
      "--cover-art-auto=all",
      "--gapless-audio=yes",
      "--prefetch-playlist=yes",
      "--volume=80",
      "--input-ipc-server=" + controller.pipe_name.string(),
  };
}

Status reap_exited_mpv(MpvController& controller) {
  if (!controller.child) return ok_status();
  const int pid = *controller.child;
  // An mpv that let a reply time out is ended and forgotten as if it had
  // crashed: the next playback command starts a fresh one.
  if (take_hung_mpv(pid)) {
    controller.observer_stop->store(true);
    end_launched_child(controller);
    // The next observer starts only once this one has let go of its flag.
    await_observer_end(controller);
    return ok_status();
  }
  // The registry lock is held across the reap so that no other thread can
  // signal this pid between its reaping and its removal from the list.
  auto lock = pid_registry().lock();
  if (lock) {
    auto& pids = (*lock)->pids;
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) {
      // Ended and reaped by kill_registered_mpv_processes (console event).
      controller.child.reset();
      return ok_status();
    }
  }
  if (platform::try_reap(pid)) {
    if (lock) remove_pid((*lock)->pids, pid);
    controller.child.reset();
    // mpv removes its socket only when it quits normally; one that crashed or
    // was killed from outside would leave it behind after the program ends.
    platform::remove_socket_file(controller.pipe_name);
  }
  return ok_status();
}

void set_endpoint_wait(std::chrono::milliseconds wait) { g_endpoint_wait_ms.store(wait.count()); }

void shutdown_mpv(MpvController& controller) {
  controller.observer_stop->store(true);
  if (auto pid = controller.child) {
    controller.child.reset();
    auto lock = pid_registry().lock();
    if (!lock) {
      platform::kill_process_group(*pid);
    } else {
      auto& pids = (*lock)->pids;
      // Not listed any more: already ended and reaped by the registry kill.
      if (std::find(pids.begin(), pids.end(), *pid) != pids.end()) platform::kill_process_group(*pid);
      remove_pid(pids, *pid);
    }
    platform::remove_socket_file(controller.pipe_name);
    // No event is emitted after shutdown: the shell it emits into may be gone by then.
    await_observer_end(controller);
  }
  std::error_code ec;
  if (!controller.queue_file.empty() && std::filesystem::exists(controller.queue_file, ec))
    remove_file_quietly(controller.queue_file);
  if (auto artwork = std::move(controller.current_artwork)) {
    controller.current_artwork.reset();
    remove_file_quietly(*artwork);
  }
}

void kill_registered_mpv_processes() {
  // Killing is a signal and a reap, not a process start, so the lock can stay
  // held: a listed pid is then never reaped elsewhere and recycled meanwhile.
  auto lock = pid_registry().lock();
  if (!lock) return;
  for (int pid : (*lock)->pids) platform::kill_process_group(pid);
  if (!(*lock)->pids.empty())
    for (const auto& socket : (*lock)->sockets) platform::remove_socket_file(socket);
  (*lock)->pids.clear();
}

void drop_mpv_controller(MpvController& controller) {
  shutdown_mpv(controller);
  kill_registered_mpv_processes();
}

std::vector<int> registered_mpv_pids() {
  auto lock = pid_registry().lock();
  if (!lock) return {};
  return (*lock)->pids;
}

Result<MpvConnection> ensure_mpv_connection(MpvController& controller) {
  TAMBER_TRY_STATUS(reap_exited_mpv(controller));
  MpvConnection connection;
  if (controller.child) {
    TAMBER_ASSIGN_OR_RETURN(connection, open_mpv_connection(controller));
  } else {
    TAMBER_ASSIGN_OR_RETURN(connection, launch_mpv(controller));
  }
  ensure_property_observer(controller);
  TAMBER_TRY_STATUS(apply_audio_filters(controller, connection));
  return connection;
}

Result<MpvConnection> connect_mpv(MpvController& controller) {
  TAMBER_TRY_STATUS(reap_exited_mpv(controller));
  if (!controller.child) return Error("No active playback session");
  TAMBER_ASSIGN_OR_RETURN(auto connection, open_mpv_connection(controller));
  ensure_property_observer(controller);
  return connection;
}

}  // namespace tamber::mpv
