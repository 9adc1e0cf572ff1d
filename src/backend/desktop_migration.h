#pragma once
// The one-time hand-over of a local library's state to a library server: root
// mappings, the export of the local database, and the server's import counters.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/export_reads.h"
#include "shared/json/json_reader.h"
#include "shared/model/app_settings.h"
#include "shared/model/playback_session.h"
#include "shared/model/playlist.h"
#include "shared/result.h"

namespace tamber::backend {

struct RootMapping {
  std::string source_prefix;  // a local root as stored
  std::string target_prefix;  // a server root as the status gave it
  bool operator==(const RootMapping&) const = default;
};

// Whether two texts name the same path under Windows path rules: `\` and `/`
// both separate, repeated and trailing separators do not count, the drive
// letter ignores case, every other component matches exactly.
bool same_root_path(std::string_view a, std::string_view b);
// The exact match first, else the one server root with the same folder name
// (ASCII case ignored); none for no match or two and more.
std::optional<RootMapping> map_library_root(std::string_view local_root, const std::vector<std::string>& server_roots);
std::vector<std::string> collect_unmapped_roots(const std::vector<std::string>& local_roots,
                                                const std::vector<RootMapping>& mappings);

struct DesktopStateExport {
  std::optional<std::string> source_database_path;
  std::vector<RootMapping> root_mappings;
  std::vector<SavedPlaylist> playlists;
  std::vector<db::ArtistImageExport> artist_images;
  std::vector<db::ArtistInfoExport> artist_infos;
  std::vector<db::AlbumInfoExport> album_infos;
  std::vector<db::AlbumPrimaryGenreExport> album_primary_genres;
  std::vector<db::TrackMetadataOverrideExport> track_metadata_overrides;
  std::vector<db::TrackLoudnessExport> track_loudness;
  std::vector<db::TrackAppStateExport> track_app_state;
  std::optional<PlaybackSession> playback_session;
  std::string playback_session_updated_at;  // the export's stamp
};

// Reads the whole local database (the playlist read removes orphan rows first,
// as it always does); any failed read fails the export.
Result<DesktopStateExport> export_desktop_state(const std::filesystem::path& db_path,
                                                const std::vector<RootMapping>& mappings);
std::string serialize_desktop_state_export(const DesktopStateExport& state);

struct RawTamberBackendImportSummary {
  std::optional<std::string> source_database_path;
  std::uint64_t playlists_imported = 0;
  std::uint64_t playlist_tracks_imported = 0;
  std::uint64_t playlist_tracks_missing = 0;
  std::uint64_t artist_images_imported = 0;
  std::uint64_t artist_infos_imported = 0;
  std::uint64_t album_infos_imported = 0;
  std::uint64_t album_primary_genres_imported = 0;
  std::uint64_t track_metadata_overrides_imported = 0;
  std::uint64_t track_metadata_overrides_missing = 0;
  std::uint64_t track_loudness_imported = 0;
  std::uint64_t track_loudness_missing = 0;
  std::uint64_t track_app_state_imported = 0;
  std::uint64_t track_app_state_missing = 0;
  bool playback_session_imported = false;
  std::uint64_t playback_session_tracks_missing = 0;
  bool operator==(const RawTamberBackendImportSummary&) const = default;
};
const json::Schema<RawTamberBackendImportSummary>& json_schema(json::Tag<RawTamberBackendImportSummary>);
Result<RawTamberBackendImportSummary> deserialize_raw_tamber_backend_import_summary(std::string_view bytes);

// The command's answer; `backend_status_json` is the probed status as its own
// writer wrote it.
std::string serialize_backend_migration_summary(std::string_view backend_status_json,
                                                const std::vector<RootMapping>& mappings,
                                                const std::vector<std::string>& unmapped_roots,
                                                const RawTamberBackendImportSummary& summary);

inline constexpr std::string_view kImportRoute = "/api/tamber/import/desktop-state";

// Probes the server (the explicit address, else the stored one), maps the
// local roots onto the server's, posts the export and answers the
// BackendMigrationSummary as JSON. Writes no setting.
Result<std::string> migrate_desktop_state_to_tamber_backend(const std::filesystem::path& db_path,
                                                            const AppSettings& settings,
                                                            std::optional<std::string_view> backend_url);

}  // namespace tamber::backend
