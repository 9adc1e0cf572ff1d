/*
 * Carries edits of a single track from a command to the library. Each handler takes the
 * application state and calls the function of the matching name below, which opens the library
 * source anew and passes the edit on. Nothing is kept here between calls, and a failure to get the
 * state or the source returns before any edit is made.
 */
#include "app/commands/track_commands.h"

#include <algorithm>

#include "app/commands/detail/support.h"
#include "shared/model/command_args.h"

namespace tamber::app {

CommandOutcome handle_record_play(const Invocation& c, std::string path) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  // The edit yields only a status, so success is answered as JSON null and a failure keeps its
  // error text.
  return answer_null(record_play(*state, path));
}

CommandOutcome handle_set_track_rating(const Invocation& c, std::string path, std::optional<std::int64_t> rating) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return set_track_rating(*state, path, rating);
}

CommandOutcome handle_set_track_favorite(const Invocation& c, std::string path, bool favorite) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return set_track_favorite(*state, path, favorite);
}

CommandOutcome handle_save_track_bpm(const Invocation& c, std::string path, std::int64_t bpm, MetadataEditMode mode) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return save_track_bpm(*state, path, bpm, mode);
}

CommandOutcome handle_adjust_track_bpm(const Invocation& c, std::string path, TrackBpmAdjustment adjustment) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return adjust_track_bpm(*state, path, adjustment);
}

Status record_play(AppState& state, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().record_play(path);
}

// The rating goes on as received, none included; no range is applied at this level.
Result<AnswerText> set_track_rating(AppState& state, const std::string& path, std::optional<std::int64_t> rating) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().set_track_rating(path, rating);
}

Result<AnswerText> set_track_favorite(AppState& state, const std::string& path, bool favorite) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().set_track_favorite(path, favorite);
}

Result<AnswerText> save_track_bpm(AppState& state, const std::string& path, std::int64_t bpm, MetadataEditMode mode) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  // Zero and negative values become 1, so -5 is saved as 1 and 128 stays 128. The type is spelled
  // out because std::max needs both arguments to have one type and the literal is an int.
  return source->library().save_track_bpm(path, std::max<std::int64_t>(bpm, 1), mode);
}

Result<AnswerText> adjust_track_bpm(AppState& state, const std::string& path, TrackBpmAdjustment adjustment) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().adjust_track_bpm(path, adjustment);
}

}  // namespace tamber::app
