/*
 * Answers the commands that enrich the library with outside data: album tags from MusicBrainz,
 * album and artist descriptions, and artist photos. A handler finds the state, calls the function
 * that does the work with the standard metadata services where it needs them, and turns the result
 * into JSON. Those functions trim their input and open the library source, which stands for the
 * local or the remote library, and leave source-specific work to it. For artists, the cached row
 * is read from the local database first and decides, or is passed on to decide, what is still
 * fetched.
 */
#include "app/commands/enrichment_commands.h"

#include "album_metadata/album_match.h"
#include "album_metadata/search_variants.h"
#include "app/commands/detail/support.h"
#include "app/source/description_cache.h"
#include "db/enrichment_cache.h"
#include "db/track_edits.h"
#include "shared/text.h"

namespace tamber::app {

namespace {

// Kept apart from the working functions, which take the services as a parameter and so can run
// with other ones.
album_metadata::MetadataServices services() { return album_metadata::MetadataServices::standard(); }

}  // namespace

// A failed match still arrives here as a normal result with an error status, so it is answered as
// JSON. Only failures such as a blank album, an album without tracks or a library error end the
// command as an error.
CommandOutcome handle_refresh_album_metadata_from_musicbrainz(const Invocation& c, std::string album,
                                                              std::optional<std::string> album_artist) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto result, refresh_album_metadata(*state, services(), album, album_artist));
  return json_answer(result);
}

// The info may be empty, for a blank album for instance, and the empty value is passed to the JSON
// writer instead of being turned into an error.
CommandOutcome handle_get_album_info(const Invocation& c, std::string album, std::optional<std::string> artist) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto info, get_album_info(*state, services(), album, artist));
  return write_album_info_json(info);
}

CommandOutcome handle_refresh_album_info(const Invocation& c, std::string album, std::optional<std::string> artist) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto info, refresh_album_info(*state, services(), album, artist));
  return write_album_info_json(info);
}

CommandOutcome handle_get_artist_info(const Invocation& c, std::string name) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto info, get_artist_info(*state, services(), name));
  return write_artist_info_json(info);
}

CommandOutcome handle_refresh_artist_info(const Invocation& c, std::string name) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto info, refresh_artist_info(*state, services(), name));
  return write_artist_info_json(info);
}

CommandOutcome handle_get_artist_image(const Invocation& c, std::string name) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, get_artist_image(*state, services(), name));
  return write_artist_image_json(image);
}

// No services are passed, because a peek works from the cached row alone.
CommandOutcome handle_peek_artist_image(const Invocation& c, std::string name) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, peek_artist_image(*state, name));
  return write_artist_image_json(image);
}

CommandOutcome handle_refresh_artist_image(const Invocation& c, std::string name) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, refresh_artist_image(*state, services(), name));
  return write_artist_image_json(image);
}

CommandOutcome handle_upload_custom_artist_image(const Invocation& c, std::string name, std::string image_path) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, upload_custom_artist_image(*state, name, image_path));
  return write_artist_image_json(image);
}

CommandOutcome handle_restore_automatic_artist_image(const Invocation& c, std::string name) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, restore_automatic_artist_image(*state, name));
  return write_artist_image_json(image);
}

// The raw error text is only searched, never shown: the user gets one of two fixed messages.
std::string musicbrainz_error_message(std::string_view error_text) {
  const std::string lower = lower_ascii(error_text);
  auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  // "503 Service Unavailable" on its own gets the general message; it takes "rate limit" in the
  // same text to get the other one.
  const bool rate_limited = has("allowable rate limit") || has("too many requests") || has("returned 429") ||
                            (has("503 service unavailable") && has("rate limit"));
  if (rate_limited) return "MusicBrainz is rate-limiting requests right now. Please try again in a minute or two.";
  return "Tamber couldn't refresh metadata from MusicBrainz right now. Please try again later.";
}


// --- album tag refresh ---

namespace {

constexpr std::string_view kNoAlbumTracksFound = "No tracks found for this album";

}  // namespace

// Runs in a fixed order: clean the names, load the album's tracks, match them to a release, store
// the overrides of a match, then read the library state again. Errors before the match are
// returned as errors, while a failed match is reported inside the result.
Result<AlbumMetadataRefreshResult> refresh_album_metadata(const AppState& state,
                                                          const album_metadata::MetadataServices& services,
                                                          std::string_view album,
                                                          const std::optional<std::string>& album_artist) {
  // The source is opened before the title is checked, so when both fail the caller sees the
  // source's error.
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  const std::string title(trim_unicode_white_space(album));
  if (title.empty()) return Error(std::string(db::kAlbumNameRequired));
  std::optional<std::string> artist;
  // A blank album artist is treated like a missing one, so "  " does not become an artist name to
  // look for.
  if (album_artist && !is_unicode_blank(*album_artist)) artist = std::string(trim_unicode_white_space(*album_artist));

  TAMBER_ASSIGN_OR_RETURN(auto tracks, source->library().album_tracks(title, artist));
  // Without tracks there is nothing to compare with a release, so the services are not asked.
  if (tracks.empty()) return Error(std::string(kNoAlbumTracksFound));

  auto outcome = album_metadata::match_album_to_release(services, title, artist, tracks);
  AlbumMetadataRefreshResult result;
  result.album = title;
  result.album_artist = artist;
  // Every outcome answers a fresh bootstrap.
  if (!outcome.ok()) {
    // The page gets the library state even when the match failed. If this read fails as well, its
    // error replaces the whole result.
    TAMBER_ASSIGN_OR_RETURN(result.bootstrap, source->library().fresh_bootstrap());
    result.status = AlbumMetadataRefreshStatus::error;
    result.message = musicbrainz_error_message(outcome.error().message());
    return result;
  }
  // Overrides are stored only for a full match; with other statuses the library stays unchanged
  // and the outcome's message is passed on.
  if (outcome->status == AlbumMetadataRefreshStatus::matched) {
    TAMBER_TRY_STATUS(source->library().apply_metadata_overrides(outcome->overrides));
  }
  // Read after the overrides are stored, so that a matched album already shows its new tags.
  TAMBER_ASSIGN_OR_RETURN(result.bootstrap, source->library().fresh_bootstrap());
  result.status = outcome->status;
  // This counts the overrides in the outcome, not rows that the store reports as changed.
  result.updated_track_count = outcome->overrides.size();
  result.confidence = outcome->confidence;
  result.release_title = outcome->release_title;
  result.release_artist = outcome->release_artist;
  result.source_url = outcome->source_url;
  result.message = outcome->message;
  return result;
}

// --- album descriptions ---

namespace {

// Builds the query shared by get_album_info and refresh_album_info, so both use the same cleaned
// names and cache keys. A blank album gives no query; a blank artist leaves the artist unset.
std::optional<AlbumInfoQuery> album_query(std::string_view album, const std::optional<std::string>& artist) {
  AlbumInfoQuery q;
  q.album = std::string(trim_unicode_white_space(album));
  if (q.album.empty()) return std::nullopt;
  if (artist && !is_unicode_blank(*artist)) q.artist = std::string(trim_unicode_white_space(*artist));
  q.keys = album_info_cache_keys(q.album, q.artist);
  // The first title variant gives the main key. If there are no variants, the key is made from the
  // trimmed album itself, so main_key is always set.
  q.main_key = q.keys.empty() ? album_info_cache_key(q.album, q.artist) : q.keys.front();
  return q;
}

}  // namespace

// Names that differ only in case or outer spaces share a key: " Blue " by "Ann" gives
// "v2|blue|ann". Without an artist the key is "v2|blue|", the same as for a blank artist. Changing
// this format makes entries stored under the old keys unreachable.
std::string album_info_cache_key(std::string_view album, const std::optional<std::string>& artist) {
  std::string key = "v2|" + lower_unicode(trim_unicode_white_space(album)) + "|";
  if (artist) key += lower_unicode(trim_unicode_white_space(*artist));
  return key;
}

// One key per title variant, in the order of the variants; album_query depends on that order when
// it takes the first as the main key.
std::vector<std::string> album_info_cache_keys(std::string_view album, const std::optional<std::string>& artist) {
  std::vector<std::string> keys;
  for (const std::string& title : album_metadata::album_title_variants(album)) {
    keys.push_back(album_info_cache_key(title, artist));
  }
  return keys;
}

Result<std::optional<AlbumInfo>> get_album_info(const AppState& state,
                                                const album_metadata::MetadataServices& services,
                                                std::string_view album, const std::optional<std::string>& artist) {
  auto q = album_query(album, artist);
  // A blank album is answered with no info, not an error, and the library source is not opened.
  if (!q) return std::optional<AlbumInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->enrichment().album_info(services, *q);
}

Result<std::optional<AlbumInfo>> refresh_album_info(const AppState& state,
                                                    const album_metadata::MetadataServices& services,
                                                    std::string_view album,
                                                    const std::optional<std::string>& artist) {
  auto q = album_query(album, artist);
  if (!q) return std::optional<AlbumInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  // Takes the same query as get_album_info but calls the source's refresh, so the two commands
  // agree on the keys.
  return source->enrichment().refresh_album_info(services, *q);
}

// --- artist descriptions and photos ---

namespace {

using InfoAnswer = Result<std::optional<ArtistInfo>>;
using ImageAnswer = Result<std::optional<ArtistImage>>;

// Gives nothing in two cases: there is no row, or there is a row that holds something other than
// description values. Callers that must tell these apart have to test the row themselves, as
// get_artist_info does.
std::optional<ArtistInfo> cached_info(const db::ArtistInfoLookup& row) {
  if (!row) return std::nullopt;
  const auto* values = std::get_if<db::CachedArtistInfo>(&*row);
  if (values == nullptr) return std::nullopt;
  // The last field is the origin of the info, marked here as coming from the cache.
  return ArtistInfo{values->description, values->source_url, values->gender, "cache"};
}

}  // namespace

InfoAnswer get_artist_info(const AppState& state, const album_metadata::MetadataServices& services,
                           std::string_view name) {
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_info(state.db_path, trimmed));
  // Any cached row ends the lookup, even one without description values. Such a row answers empty
  // info and keeps the services from being asked again on each call.
  if (row) return cached_info(row);
  TAMBER_ASSIGN_OR_RETURN(auto found, source->enrichment().fetch_artist_info(services, trimmed));
  // Reached only when the fetch succeeded, since a failed one has already returned; an error is
  // therefore never stored as the artist's info.
  store_artist_info(state.db_path, trimmed, found);
  return found;
}

InfoAnswer refresh_artist_info(const AppState& state, const album_metadata::MetadataServices& services,
                               std::string_view name) {
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_info(state.db_path, trimmed));
  // The cached row does not end the lookup here. Its values go along with the request, so the
  // source has the earlier info at hand during the refresh.
  return source->enrichment().refresh_artist_info(services, trimmed, cached_info(row));
}

ImageAnswer peek_artist_image(const AppState& state, std::string_view name) {
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistImage>();
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_image(state.db_path, trimmed));
  // No row means no image: a peek stops here, where get_artist_image goes on to the source with
  // the services.
  if (!row) return std::optional<ArtistImage>();
  return source->enrichment().cached_artist_image(trimmed, *row);
}

ImageAnswer get_artist_image(const AppState& state, const album_metadata::MetadataServices& services,
                             std::string_view name) {
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistImage>();
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_image(state.db_path, trimmed));
  // The row is passed on even when it is empty, so the source decides whether the cached image
  // will do or a new one is needed.
  return source->enrichment().artist_image(services, trimmed, row);
}

ImageAnswer refresh_artist_image(const AppState& state,
                                 const album_metadata::MetadataServices& services, std::string_view name) {
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistImage>();
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_image(state.db_path, trimmed));
  // Same inputs as get_artist_image, but through the source's refresh call.
  return source->enrichment().refresh_artist_image(services, trimmed, row);
}

ImageAnswer upload_custom_artist_image(const AppState& state, std::string_view name,
                                       std::string_view image_path) {
  const std::string trimmed(trim_unicode_white_space(name));
  // The name is checked before the path: with both blank the answer is an empty image, not the
  // error about the file.
  if (trimmed.empty()) return std::optional<ArtistImage>();
  const std::string path(trim_unicode_white_space(image_path));
  if (path.empty()) return Error("Please choose an image file");
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  // Whether the path leads to a usable image is not checked here; that is left to the source,
  // whose error is the answer.
  return source->enrichment().upload_custom_artist_image(trimmed, path);
}

ImageAnswer restore_automatic_artist_image(const AppState& state, std::string_view name) {
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistImage>();
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  // Neither the services nor a cached row are passed, so the source has only the name to work
  // from.
  return source->enrichment().restore_automatic_artist_image(trimmed);
}

}  // namespace tamber::app
