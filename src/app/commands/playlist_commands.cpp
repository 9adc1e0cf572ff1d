/*
 * Carries out playlist edits in two layers. A handler receives arguments that are already parsed,
 * finds the state and calls the function of the same name without the prefix. That function opens
 * the library source the state calls for and passes the edit to its library, whose answer text
 * goes back unchanged. A failure to find the state or open the source returns before the edit is
 * tried. No names, ids, indexes or paths are checked on the way, so such rules belong to the
 * library behind the source.
 */
#include "app/commands/playlist_commands.h"

#include "app/commands/detail/support.h"
#include "shared/model/command_args.h"

namespace tamber::app {

// The handler owns its arguments by value and lends them to the body by reference, which works
// because the body finishes before the handler returns.
CommandOutcome handle_create_playlist(const Invocation& c, std::string name, std::vector<std::string> paths,
                                      std::optional<SavedPlaylistRule> rule) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return create_playlist(*state, name, paths, rule);
}

CommandOutcome handle_rename_playlist(const Invocation& c, std::string id, std::string name) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return rename_playlist(*state, id, name);
}

CommandOutcome handle_delete_playlist(const Invocation& c, std::string id) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return delete_playlist(*state, id);
}

CommandOutcome handle_append_tracks_to_playlist(const Invocation& c, std::string id, std::vector<std::string> paths) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return append_tracks_to_playlist(*state, id, paths);
}

CommandOutcome handle_replace_playlist_tracks(const Invocation& c, std::string id, std::vector<std::string> paths) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return replace_playlist_tracks(*state, id, paths);
}

// The index is forwarded without a range check; the playlist's length is not known at this level.
CommandOutcome handle_remove_playlist_track(const Invocation& c, std::string id, std::uint64_t index) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return remove_playlist_track(*state, id, index);
}

CommandOutcome handle_move_playlist_track(const Invocation& c, std::string id, std::uint64_t from, std::uint64_t to) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return move_playlist_track(*state, id, from, to);
}

Result<AnswerText> create_playlist(AppState& state, const std::string& name,
                                    const std::vector<std::string>& track_paths,
                                    const std::optional<SavedPlaylistRule>& rule) {
  // The source is held in a local because library() is reached through it and must outlive the
  // call. It is opened anew for each command, so nothing is carried from one edit to the next.
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().create_playlist(name, track_paths, rule);
}

Result<AnswerText> rename_playlist(AppState& state, const std::string& playlist_id, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().rename_playlist(playlist_id, name);
}

Result<AnswerText> delete_playlist(AppState& state, const std::string& playlist_id) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().delete_playlist(playlist_id);
}

// Both positions go to the library as given, source first. They share a type, so swapping them
// would still compile and move the wrong track.
Result<AnswerText> move_playlist_track(AppState& state, const std::string& playlist_id, std::uint64_t from_index,
                                        std::uint64_t to_index) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().move_playlist_track(playlist_id, from_index, to_index);
}

Result<AnswerText> remove_playlist_track(AppState& state, const std::string& playlist_id, std::uint64_t index) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().remove_playlist_track(playlist_id, index);
}

// An empty list is passed on like any other, with no special case here.
Result<AnswerText> replace_playlist_tracks(AppState& state, const std::string& playlist_id,
                                            const std::vector<std::string>& track_paths) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().replace_playlist_tracks(playlist_id, track_paths);
}

// The paths keep their order and duplicates on the way to the library.
Result<AnswerText> append_tracks_to_playlist(AppState& state, const std::string& playlist_id,
                                              const std::vector<std::string>& track_paths) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().append_tracks_to_playlist(playlist_id, track_paths);
}

}  // namespace tamber::app
