/*
 * Carries out the album edits: primary genre, genre and source tags. A handler gets the
 * application state from the invocation and calls the body of the same edit, which opens the
 * library source and passes the edit to its library; an error at either step becomes the answer.
 * The genre and source tag edits also hand over the means to run blocking jobs and spawn tasks.
 * Two further functions apply the same kinds of edit to a plain vector of tracks and need no
 * state.
 */
#include "app/commands/album_commands.h"

#include <unordered_set>
#include <utility>

#include "app/async_runtime.h"
#include "app/commands/detail/support.h"
#include "shared/model/command_args.h"
#include "shared/source_tags.h"
#include "shared/text.h"

namespace tamber::app {

namespace {

// Folds missing and blank text into one case: "  Rock " gives "Rock", while "   " and an empty
// optional both give none.
std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trim_unicode_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

CommandOutcome handle_set_album_primary_genre(const Invocation& c, std::string album,
                                              std::optional<std::string> album_artist,
                                              std::optional<std::string> genre) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return set_album_primary_genre(*state, album, album_artist, genre);
}

CommandOutcome handle_save_album_genre(const Invocation& c, std::string album, std::optional<std::string> album_artist,
                                       std::vector<std::string> paths, std::optional<std::string> genre,
                                       MetadataEditMode mode) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  // The runners are passed as parameters, so the body itself does not depend on the async runtime
  // and can be called with others.
  return save_album_genre(*state, album, album_artist, paths, genre, mode, post_blocking, spawn_task);
}

CommandOutcome handle_save_album_source_tags(const Invocation& c, std::string album,
                                             std::optional<std::string> album_artist, std::vector<std::string> paths,
                                             std::vector<std::string> tags, MetadataEditMode mode) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return save_album_source_tags(*state, album, album_artist, paths, tags, mode, post_blocking, spawn_task);
}

// Paths without a cached track are skipped: with three paths and one match, that track is edited
// and the call succeeds. Both errors are returned with the tracks unchanged, since the second
// arises only when nothing matched.
Status apply_genre_edit_to_cached_library(std::vector<Track>& tracks, const std::vector<std::string>& paths,
                                          const std::optional<std::string>& genre) {
  if (paths.empty()) return Error(std::string(kNoAlbumTracks));
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  // A missing or blank genre becomes none, so such an edit clears the genre of the matched tracks.
  const auto new_genre = trimmed_non_blank(genre);
  bool matched = false;
  for (auto& track : tracks) {
    if (!wanted.count(track.path)) continue;
    track.genre = new_genre;
    // The primary genre is dropped with each genre edit, so one set earlier does not outlive the
    // genre it stood beside.
    track.primary_genre = std::nullopt;
    matched = true;
  }
  if (!matched) return Error(std::string(kNoCachedAlbumTracks));
  return ok_status();
}

// The tags replace the old ones whole and are stored as given, so an empty list clears them. Only
// the vinyl flag is worked out from the normalized form.
Status apply_source_tags_edit_to_cached_library(std::vector<Track>& tracks, const std::vector<std::string>& paths,
                                                const std::vector<std::string>& tags) {
  if (paths.empty()) return Error(std::string(kNoAlbumTracks));
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  bool vinyl = false;
  for (const auto& tag : tags)
    if (normalize_source_tag(tag) == std::optional<std::string>("vinyl-rip")) vinyl = true;
  bool matched = false;
  for (auto& track : tracks) {
    if (!wanted.count(track.path)) continue;
    track.source_tags = tags;
    // Written on every match, also when false, so an edit without a vinyl-rip tag takes the flag
    // away and it stays in step with the tags.
    track.is_vinyl_rip = vinyl;
    matched = true;
  }
  if (!matched) return Error(std::string(kNoCachedAlbumTracks));
  return ok_status();
}

Result<AnswerText> save_album_genre(AppState& state, const std::string& album,
                                     const std::optional<std::string>& album_artist,
                                     const std::vector<std::string>& track_paths,
                                     const std::optional<std::string>& genre, MetadataEditMode mode,
                                     const BlockingJobRunner& run_job, const TaskSpawner& spawn) {
  // The source is held in a local until the call returns, because the library is reached through
  // it.
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().save_album_genre(album, album_artist, track_paths, genre, mode, run_job, spawn);
}

Result<AnswerText> save_album_source_tags(AppState& state, const std::string& album,
                                           const std::optional<std::string>& album_artist,
                                           const std::vector<std::string>& track_paths,
                                           const std::vector<std::string>& source_tags, MetadataEditMode mode,
                                           const BlockingJobRunner& run_job, const TaskSpawner& spawn) {
  // Tags are brought to canonical form before they reach the library, so what it receives does not
  // depend on how the caller spelled them.
  const auto tags = canonical_source_tags(source_tags);
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().save_album_source_tags(album, album_artist, track_paths, tags, mode, run_job, spawn);
}

// Takes no track paths, edit mode or runners: the album and the optional album artist alone tell
// the library what to change.
Result<AnswerText> set_album_primary_genre(AppState& state, const std::string& album,
                                            const std::optional<std::string>& album_artist,
                                            const std::optional<std::string>& primary_genre) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().set_album_primary_genre(album, album_artist, primary_genre);
}

}  // namespace tamber::app
