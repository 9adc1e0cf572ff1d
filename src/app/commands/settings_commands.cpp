/*
 * Stores the settings, brings a player into line with them, and passes library root commands to
 * the library source. Saving takes two steps: store_settings_step writes the settings, and
 * handle_save_settings then applies them without writing. That order matters, because the second
 * step opens the library source from what is stored.
 */
#include "app/commands/settings_commands.h"

#include <optional>

#include "app/commands/detail/support.h"
#include "app/commands/leveling_commands.h"
#include "app/secrets.h"
#include "backend/request_frame.h"
#include "db/session_store.h"
#include "db/settings_store.h"
#include "mpv/filter_chain.h"
#include "mpv/mpv_controller.h"
#include "shared/model/command_args.h"

namespace tamber::app {

namespace {

bool same_equalizer(const mpv::MpvController& player, const AppSettings& settings) {
  if (player.preset != settings.equalizer_preset) return false;
  for (std::size_t i = 0; i < settings.equalizer_bands.size(); ++i)
    if (!(player.custom_bands[i] == settings.equalizer_bands[i])) return false;  // NaN never equals
  return true;
}

}  // namespace

// Only writes; the player is not touched until handle_save_settings runs.
Status store_settings_step(const Invocation& c, AppSettings settings) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return store_settings(*state, settings);
}

CommandOutcome handle_save_settings(const Invocation& c, AppSettings settings) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, apply_settings_to_player(*state, settings));
  return json_answer(answer);
}

CommandOutcome handle_scan_library(const Invocation& c, std::string folder) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  // The library source already gives a finished answer text, so it is returned as it is; the
  // missing roots come as a list and need json_answer.
  return scan_library(*state, folder);
}

CommandOutcome handle_remove_library_root(const Invocation& c, std::string folder) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return remove_library_root(*state, folder);
}

CommandOutcome handle_get_missing_library_roots(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, get_missing_library_roots(*state));
  return json_answer(answer);
}

Status store_settings(AppState& state, const AppSettings& settings) {
  // The URL is checked before the edit begins, so a refused one leaves the stored settings
  // unchanged.
  if (settings.tamber_backend_url)
    TAMBER_TRY_STATUS(backend::refuse_credentials_in_backend_url(*settings.tamber_backend_url));
  // Settings are read fresh for every answer; no library row changes.
  auto edit = state.library->begin_edit();
  TAMBER_TRY_STATUS(write_app_settings(state.db_path, settings, *state.secrets));
  edit.touch_nothing();
  return ok_status();
}

Result<AppSettings> apply_settings_to_player(AppState& state, const AppSettings& settings) {
  TAMBER_ASSIGN_OR_RETURN(auto session, db::load_playback_session(state.db_path));
  std::optional<std::string> current;
  // An empty queue or an index past its end leaves `current` unset: index 3 in a queue of 3 names
  // no track.
  if (session.current_index < session.queue_paths.size()) current = session.queue_paths[session.current_index];

  TAMBER_ASSIGN_OR_RETURN(auto lock, take_player(state));
  mpv::MpvController& player = *lock;

  // Unchanged equalizer settings skip this block, so saving some other setting does not rebuild
  // the audio filters.
  if (!same_equalizer(player, settings)) {
    player.preset = settings.equalizer_preset;
    player.custom_bands = settings.equalizer_bands;
    // The flag is cleared before mpv is contacted, so if the connection fails the new filters
    // still count as not applied.
    player.filters_applied = false;
    TAMBER_TRY_STATUS(mpv::reap_exited_mpv(player));
    // Without mpv the stored equaliser is applied when it next starts.
    if (player.child) {
      TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::open_mpv_connection(player));
      // The result is held until the connection is closed, so a failure does not return past the
      // close.
      auto applied = mpv::apply_audio_filters(player, connection);
      connection.close();
      TAMBER_TRY_STATUS(std::move(applied));
    }
  }
  // Reads the settings just stored, so a change of the leveling flag lands here.
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_TRY_STATUS(apply_track_gain(player, source->media(), current));
  // Answers the settings as they were passed in, without reading them back from the store.
  return settings;
}

Result<AnswerText> scan_library(AppState& state, const std::string& folder) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().scan_library(folder);
}

Result<AnswerText> remove_library_root(AppState& state, const std::string& folder) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().remove_library_root(folder);
}

Result<std::vector<std::string>> get_missing_library_roots(const AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().missing_library_roots();
}

}  // namespace tamber::app
