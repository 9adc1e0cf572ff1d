#pragma once
// LibraryData, LibraryChangeState and BootstrapPayload: the whole application
// state the interface adopts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/model/app_settings.h"
#include "shared/model/playback_session.h"
#include "shared/model/playlist.h"
#include "shared/model/track.h"
#include "shared/json/json_reader.h"
#include "shared/json/json_writer.h"
#include "shared/result.h"

namespace tamber {

struct LibraryData {
  std::vector<Track> tracks;
  // As the producer computed them; never checked against tracks.size().
  std::uint64_t track_count = 0;
  std::uint64_t album_count = 0;
  std::uint64_t artist_count = 0;

  bool operator==(const LibraryData&) const = default;
};

// The server's library change marker; the one record here with camelCase keys
// (version, changedAt, changeSource, changeSummary).
struct LibraryChangeState {
  std::int64_t version = 0;
  std::string changed_at;
  std::optional<std::string> change_source;
  std::optional<std::string> change_summary;

  bool operator==(const LibraryChangeState&) const = default;
};

struct BootstrapPayload {
  AppSettings settings;
  LibraryData library;
  std::vector<SavedPlaylist> playlists;
  PlaybackSession playback_session;
  std::optional<LibraryChangeState> library_change;  // none for a local payload

  bool operator==(const BootstrapPayload&) const = default;
};

// Field tables for the record engine (found by argument-dependent lookup), so
// other records can nest these.
const json::Schema<LibraryData>& json_schema(json::Tag<LibraryData>);
const json::Schema<LibraryChangeState>& json_schema(json::Tag<LibraryChangeState>);
const json::Schema<BootstrapPayload>& json_schema(json::Tag<BootstrapPayload>);

// The page reads large payloads by their bytes (ui/src/native/answerText.ts):
// it finds the track list and parses only the tracks that changed since the
// last answer. It relies on this writer's form, which db::LibraryCache writes
// through write_bootstrap_json below:
//   - compact, and the same bytes for the same record every time;
//   - "settings" first, then "library" with "tracks" as its first key, so
//     kTrackListStart comes within kTrackListStartWithin bytes;
//   - every track object begins with kTrackStart (the Track writer);
//   - the list is followed at once by kTrackListEnd, and nothing after it
//     writes that text;
//   - "library_change" is the last member, after kLastMember.
// Strings escape their quotes, so the markers cannot occur inside one.
// The page's copy of them (ui/src/native/answerMarkers.ts) is checked against
// these in CTest. Changing the order means changing the reader too
// (docs/architecture.md).
namespace answer_markers {
inline constexpr std::string_view kTrackStart = R"({"id":)";
inline constexpr std::string_view kTrackListStart = R"("tracks":[)";
inline constexpr std::string_view kTrackListEnd = R"(],"track_count":)";
inline constexpr std::size_t kTrackListStartWithin = std::size_t{1} << 16;
inline constexpr std::string_view kLastMember = R"(,"library_change":)";
}  // namespace answer_markers

// What a bootstrap answer holds besides what its writer's callbacks write.
struct BootstrapAround {
  const AppSettings& settings;
  PasswordForm password = PasswordForm::include;
  std::uint64_t track_count = 0;
  std::uint64_t album_count = 0;
  std::uint64_t artist_count = 0;
  const PlaybackSession& playback_session;
  const std::optional<LibraryChangeState>& library_change;
};
using WriteValues = std::function<void(json::JsonWriter&)>;
// The one bootstrap writer: `tracks` writes the track list's elements and
// `playlists` the playlist list's, each as values of w (raw or spliced runs
// included); everything else is written from `around`.
void write_bootstrap_json(json::JsonWriter& w, const BootstrapAround& around, const WriteValues& tracks,
                          const WriteValues& playlists);

void write_json(json::JsonWriter& w, const LibraryData& library);
// null for none.
void write_json(json::JsonWriter& w, const std::optional<LibraryChangeState>& change);
void write_json(json::JsonWriter& w, const BootstrapPayload& payload,
                PasswordForm password = PasswordForm::include);
std::string serialize_library_data(const LibraryData& library);
// The LibraryChangeState object alone (null is the caller's business).
std::string serialize_library_change_state(const LibraryChangeState& change);
std::string serialize_bootstrap_payload(const BootstrapPayload& payload,
                                        PasswordForm password = PasswordForm::include);
// The command answer of the commands that hand back the whole state.
std::string bootstrap_payload_response(const BootstrapPayload& payload);

// Text readers over a whole document.
Result<BootstrapPayload> deserialize_bootstrap_payload(std::string_view text);
Result<LibraryData> deserialize_library_data(std::string_view text);
// null gives none.
Result<std::optional<LibraryChangeState>> deserialize_library_change_state(std::string_view text);

}  // namespace tamber
