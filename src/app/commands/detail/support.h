#pragma once
// What the command files share: the settings read, the library source,
// the answer of a branch this build cannot serve, and the frame of one short
// exchange with mpv under the player lock. Internal to src/app/commands/.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_state.h"
#include "app/invocation.h"
#include "app/source/library_source.h"
#include "mpv/mpv_controller.h"
#include "mpv/mpv_ipc.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/result.h"

namespace tamber::app {

// The path prefix of a track of the remote library.
inline constexpr std::string_view kBackendTrackPrefix = "tamber-track:";

// The stored settings with the backend password from the state's secret store.
Result<AppSettings> load_app_settings(const AppState& state);
// Stores a fresh server payload as the backend bootstrap cache (its failure is
// the answer) and its session as the local one, and hands the payload back.
Result<BootstrapPayload> cache_backend_bootstrap(const std::filesystem::path& db_path, BootstrapPayload payload);
// A server write's fresh payload, cached as above and answered as the command's text.
Result<std::string> cached_backend_answer(const std::filesystem::path& db_path, BootstrapPayload payload);
inline bool is_backend_reference(std::string_view path) { return path.starts_with(kBackendTrackPrefix); }

// "<command> is not available in this build": the answer where a command would
// need the backend client or an outside service, which this build does not
// have, instead of pretending the work was done.
Error not_available(std::string_view command);

// The handler of a command this build cannot serve: answers not_available once
// the arguments were read and checked and the state was found.
template <class... Read>
CommandOutcome unavailable(const Invocation& c, const Read&...) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  (void)state;
  return not_available(c.name());
}

using PlayerLock = Guarded<mpv::MpvController>::Lock;

Result<PlayerLock> take_player(AppState& state);

// Queue indexes are unsigned; one beyond the signed range goes out as a
// number mpv refuses rather than wrapping to a negative index (-1 would mean
// "no entry" to playlist-pos).
inline mpv::MpvArg index_arg(std::uint64_t index) {
  if (index <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(index);
  return static_cast<double>(index);
}

inline mpv::MpvCommand set_pause(bool paused) { return {"set_property", {std::string("pause"), paused}}; }

// One request whose reply only matters as success or failure.
Status request(mpv::MpvConnection& connection, mpv::MpvCommand command);

// Ends a connection that carried write-only commands, once mpv has answered
// each of them (see await_owed_replies); the answers themselves do not matter.
void close_after_writes(mpv::MpvConnection& connection);

// How an exchange reaches mpv: starting it when needed (which re-applies the
// filter chain), or only while it runs (a stopped mpv is the error).
enum class MpvReach { kStartIfNeeded, kRunningOnly };
// How the connection ends: `kAfterWrites` for write-only commands (see
// close_after_writes), `kAtOnce` when every command waited for its reply.
enum class MpvClose { kAfterWrites, kAtOnce };

// Connects, sends, closes; with the player lock already held.
template <class Send>
Status exchange_with_mpv(mpv::MpvController& player, MpvReach reach, MpvClose close, Send send) {
  TAMBER_ASSIGN_OR_RETURN(auto connection, reach == MpvReach::kStartIfNeeded ? mpv::ensure_mpv_connection(player)
                                                                               : mpv::connect_mpv(player));
  Status sent = send(connection);
  if (close == MpvClose::kAfterWrites) {
    close_after_writes(connection);
  } else {
    connection.close();
  }
  return sent;
}

// Locks the player, then connects, sends, closes.
template <class Send>
Status exchange_with_mpv(AppState& state, MpvReach reach, MpvClose close, Send send) {
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  return exchange_with_mpv(*player, reach, close, std::move(send));
}

}  // namespace tamber::app
