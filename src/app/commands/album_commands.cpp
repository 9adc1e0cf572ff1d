#include "app/commands/album_commands.h"

#include <cstdint>
#include <unordered_set>
#include <utility>

#include "app/async_runtime.h"
#include "app/commands/detail/support.h"
#include "db/track_edits.h"
#include "library/vinyl_rip_aliases.h"
#include "shared/model/command_args.h"
#include "shared/text.h"

namespace tamber::app {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// U+2012 (figure dash) is deliberately not a separator.
bool is_separator(std::uint32_t cp) {
  return is_white_space(cp) || cp == '_' || cp == '-' || cp == 0x2010 || cp == 0x2011 || cp == 0x2013 ||
         cp == 0x2014;
}

// The code point at `at` and its byte length; a malformed byte stands for
// itself (length 1) and is never a separator.
std::pair<std::uint32_t, std::size_t> next_code_point(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || at + len > s.size()) return {0xFFFFFFFFu, 1};
  std::uint32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[at + i]);
    if ((b & 0xC0) != 0x80) return {0xFFFFFFFFu, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool is_vinyl_rip_word(std::string_view folded) {
  if (folded == "vinyl" || folded == "vinyl-rip") return true;
  // Folding turns the spaced spelling into the hyphenated one, so two remain.
  for (const auto& alias : kVinylRipAliases)
    if (folded == alias.joined || folded == alias.hyphenated) return true;
  return false;
}

std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trim_unicode_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The given paths that are library tracks, in order: the file jobs write only
// files the library holds.
std::vector<std::string> library_paths_only(const std::vector<Track>& tracks, const std::vector<std::string>& paths) {
  std::unordered_set<std::string> known;
  for (const auto& t : tracks) known.insert(t.path);
  std::vector<std::string> out;
  for (const auto& p : paths)
    if (known.count(p)) out.push_back(p);
  return out;
}

}  // namespace

CommandOutcome handle_set_album_primary_genre(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto genre, c.optional_string("primaryGenre"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return set_album_primary_genre(*state, album, album_artist, genre);
}

CommandOutcome handle_save_album_genre(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto genre, c.optional_string("genre"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return save_album_genre(*state, album, album_artist, paths, genre, mode, post_blocking);
}

CommandOutcome handle_save_album_source_tags(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto tags, c.string_list("sourceTags"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return save_album_source_tags(*state, album, album_artist, paths, tags, mode, post_blocking);
}

std::optional<std::string> normalize_source_tag(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  std::string out;
  for (std::size_t at = 0; at < trimmed.size();) {
    auto [cp, len] = next_code_point(trimmed, at);
    if (is_separator(cp)) {
      if (!out.empty() && out.back() != '-') out.push_back('-');
    } else if (cp >= 'A' && cp <= 'Z') {
      out.push_back(static_cast<char>(cp - 'A' + 'a'));
    } else {
      out.append(trimmed.substr(at, len));
    }
    at += len;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.empty()) return std::nullopt;
  if (out == "cd" || out == "cd-rip") return std::string("cd-rip");
  if (is_vinyl_rip_word(out)) return std::string("vinyl-rip");
  if (out == "digital" || out == "download" || out == "digital-download" || out == "digital-purchase")
    return std::string("digital-purchase");
  return out;
}

std::vector<std::string> canonical_source_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& tag : tags) {
    auto canonical = normalize_source_tag(tag);
    if (!canonical) continue;
    if (!seen.insert(ascii_lower(*canonical)).second) continue;
    kept.push_back(std::move(*canonical));
  }
  return kept;
}

Status apply_genre_edit_to_cached_library(std::vector<Track>& tracks, const std::vector<std::string>& paths,
                                          const std::optional<std::string>& genre) {
  if (paths.empty()) return Error(std::string(kNoAlbumTracks));
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  const auto new_genre = trimmed_non_blank(genre);
  bool matched = false;
  for (auto& track : tracks) {
    if (!wanted.count(track.path)) continue;
    track.genre = new_genre;
    track.primary_genre = std::nullopt;
    matched = true;
  }
  if (!matched) return Error(std::string(kNoCachedAlbumTracks));
  return ok_status();
}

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
    track.is_vinyl_rip = vinyl;
    matched = true;
  }
  if (!matched) return Error(std::string(kNoCachedAlbumTracks));
  return ok_status();
}

namespace {

// The key album_primary_genres stores an album under, as the genre writers
// trim it.
std::pair<std::string, std::string> primary_genre_key(const std::string& album,
                                                      const std::optional<std::string>& album_artist) {
  return {std::string(trim_unicode_white_space(album)),
          album_artist ? std::string(trim_unicode_white_space(*album_artist)) : std::string()};
}

}  // namespace

Result<std::string> save_album_genre(AppState& state, const std::string& album,
                                     const std::optional<std::string>& album_artist,
                                     const std::vector<std::string>& track_paths,
                                     const std::optional<std::string>& genre, MetadataEditMode mode,
                                     const BlockingJobRunner& run_job) {
  const std::filesystem::path& db_path = state.db_path;
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return not_available("save_album_genre");
  if (track_paths.empty()) return Error(std::string(kNoAlbumTracks));
  {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::write_album_genre_overrides(db_path, album, album_artist, track_paths, genre));
    // The write also drops the album's primary genre.
    const auto [album_key, artist_key] = primary_genre_key(album, album_artist);
    edit.touch_tracks(track_paths);
    edit.touch_album(album_key, artist_key);
  }
  if (mode != MetadataEditMode::write_to_files) return local_bootstrap_answer(state);
  TAMBER_ASSIGN_OR_RETURN(auto payload, load_local_bootstrap(state));
  TAMBER_TRY_STATUS(apply_genre_edit_to_cached_library(payload.library.tracks, track_paths, genre));
  spawn_album_genre_file_write(run_job, db_path, album, album_artist,
                               library_paths_only(payload.library.tracks, track_paths), genre);
  return bootstrap_payload_response(payload);
}

Result<std::string> save_album_source_tags(AppState& state, const std::string& album,
                                           const std::optional<std::string>& album_artist,
                                           const std::vector<std::string>& track_paths,
                                           const std::vector<std::string>& source_tags, MetadataEditMode mode,
                                           const BlockingJobRunner& run_job) {
  (void)album;
  (void)album_artist;
  const std::filesystem::path& db_path = state.db_path;
  const auto tags = canonical_source_tags(source_tags);
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return not_available("save_album_source_tags");
  if (track_paths.empty()) return Error(std::string(kNoAlbumTracks));
  {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::write_album_source_tag_overrides(db_path, track_paths, tags));
    edit.touch_tracks(track_paths);
  }
  if (mode != MetadataEditMode::write_to_files) return local_bootstrap_answer(state);
  TAMBER_ASSIGN_OR_RETURN(auto payload, load_local_bootstrap(state));
  TAMBER_TRY_STATUS(apply_source_tags_edit_to_cached_library(payload.library.tracks, track_paths, tags));
  spawn_album_source_tags_file_write(run_job, db_path, library_paths_only(payload.library.tracks, track_paths), tags);
  return bootstrap_payload_response(payload);
}

Result<std::string> set_album_primary_genre(AppState& state, const std::string& album,
                                            const std::optional<std::string>& album_artist,
                                            const std::optional<std::string>& primary_genre) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state.db_path));
  if (is_backend_mode(settings)) return not_available("set_album_primary_genre");
  {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::write_album_primary_genre(state.db_path, album, album_artist, primary_genre));
    const auto [album_key, artist_key] = primary_genre_key(album, album_artist);
    edit.touch_album(album_key, artist_key);
  }
  return local_bootstrap_answer(state);
}

}  // namespace tamber::app
