// The library in library.sqlite. Every edit runs in the one frame of the kept
// library answer (begin the edit, write, name what changed) and answers the
// fresh local state.

#include "app/source/library_edits.h"

#include <unordered_set>
#include <utility>

#include "app/async_runtime.h"
#include "app/commands/album_commands.h"
#include "app/commands/detail/support.h"
#include "app/secrets.h"
#include "db/album_tracks.h"
#include "db/library_query.h"
#include "db/loudness_store.h"
#include "db/playlist_store.h"
#include "db/scan_sync.h"
#include "db/session_store.h"
#include "db/settings_store.h"
#include "db/track_edits.h"
#include "library/folder_scan.h"
#include "library/maintenance.h"
#include "library/scan_cache.h"
#include "library/tag_writer.h"
#include "shared/file_status.h"
#include "shared/text.h"

namespace tamber::app {

namespace {

using Edit = db::LibraryCache::Edit;

// The frame of every local edit: the write runs inside the kept library's
// edit, `touch` names what it changed (a failed write names nothing, and the
// edit's end then reads the library again), and the fresh state is answered.
template <class Write, class Touch>
Result<AnswerText> edit_library(const AppState& state, const AppSettings& settings, Write&& write, Touch&& touch) {
  {
    // The edit handle lives only in this inner block, so it is destroyed before the answer below
    // is built. That order lets the answer read a library that has already taken in the change.
    // The lambdas passed in may capture by reference, because both run before this function
    // returns.
    auto edit = state.library->begin_edit();
    auto written = std::forward<Write>(write)();
    // Only ok() and error() are used, so a write may answer a plain Status or a Result with a
    // value, which is dropped. Returning here skips the touch step, so a failed write never
    // reports a row as changed.
    if (!written.ok()) return std::move(written).error();
    std::forward<Touch>(touch)(edit);
  }
  return state.library->bootstrap_answer(settings);
}

// The edit of one track's row.
template <class Write>
Result<AnswerText> edit_track(const AppState& state, const AppSettings& settings, const std::string& path,
                              Write&& write) {
  // The path must be the same string the library row is keyed by, since it is the only thing that
  // tells the kept library which row to read again.
  return edit_library(state, settings, std::forward<Write>(write), [&](Edit& edit) { edit.touch_track(path); });
}

// Playlists are read fresh for every answer (so a store write reads none
// back); no library row changes.
template <class Write>
Result<AnswerText> edit_playlists(const AppState& state, const AppSettings& settings, Write&& write) {
  return edit_library(state, settings, std::forward<Write>(write), [](Edit& edit) { edit.touch_playlists(); });
}

// The key album_primary_genres stores an album under, as the genre writers
// trim it.
std::pair<std::string, std::string> primary_genre_key(const std::string& album,
                                                      const std::optional<std::string>& album_artist) {
  // A missing album artist and a blank one give the same key, so both find the same stored album.
  // For example, album "  Blue " with no artist gives the pair "Blue" and an empty string.
  return {std::string(trim_unicode_white_space(album)),
          album_artist ? std::string(trim_unicode_white_space(*album_artist)) : std::string()};
}

// The given paths that are library tracks, in order: the file jobs write only
// files the library holds.
std::vector<std::string> library_paths_only(const std::vector<Track>& tracks, const std::vector<std::string>& paths) {
  // The set is built once, so a long path list does not search the whole track list for each
  // entry. Order and repeats of the input are kept: with a and b in the library, the paths b, x, b
  // come out as b, b.
  std::unordered_set<std::string> known;
  for (const auto& t : tracks) known.insert(t.path);
  std::vector<std::string> out;
  for (const auto& p : paths)
    if (known.count(p)) out.push_back(p);
  return out;
}

// The job's failure as the interface sees it: its outermost message alone.
Error display_only(const Error& error) { return Error(error.message()); }

// Runs inside the blocking job and works only from what it is handed, not from the settings copy
// of the role that started it. Each of its three steps returns its failure through display_only,
// so no error leaves with more than its outermost message.
Result<BootstrapPayload> loudness_analysis_task(EventSink& events, const std::filesystem::path& db_path,
                                                db::LibraryCache& library, platform::SecretStore& secrets,
                                                const loudness::LoudnessJobOptions& options) {
  auto analysed = loudness::analyze_library_loudness(db_path, &events, options);
  if (!analysed.ok()) return display_only(analysed.error());
  // Read again: the analysis has stamped its run into the settings.
  auto settings = load_app_settings(db_path, secrets);
  if (!settings.ok()) return display_only(settings.error());
  // The settings are moved in, so they must not be read after this call.
  auto payload = library.bootstrap_payload(std::move(settings).value());
  if (!payload.ok()) return display_only(payload.error());
  return payload;
}

// Answers each command straight from the database and the kept library. It holds only references
// to the program state and to the command's settings, so both must outlive it. Scanning a folder
// and removing a root write the new root list into those shared settings, and answers built later
// from them show it.
class LocalLibrary final : public LibraryEdits {
 public:
  using LibraryEdits::LibraryEdits;

  // --- start-up

  Result<AnswerText> bootstrap_answer() override { return answer(); }

  // Wraps the ordinary bootstrap payload; only the bootstrap field is set here and the rest of the
  // startup payload keeps its defaults.
  Result<StartupPayload> startup_payload() override {
    TAMBER_ASSIGN_OR_RETURN(auto local, state_.library->bootstrap_payload(settings_));
    StartupPayload payload;
    payload.bootstrap = std::move(local);
    return payload;
  }

  Result<AnswerText> startup_answer() override { return state_.library->startup_answer(settings_); }

  // There is no separate cached form in local mode: the startup answer already comes from the kept
  // library.
  Result<AnswerText> cached_startup_answer() override { return startup_answer(); }

  // --- tracks

  Status record_play(const std::string& path) override {
    // Does the steps of edit_library by hand because the caller wants only a status. Going through
    // edit_library would build a whole library answer for each play. A failed increment returns
    // before the touch, as it does there.
    auto edit = state_.library->begin_edit();
    TAMBER_TRY_STATUS(db::increment_play_count(state_.db_path, path));
    edit.touch_track(path);
    return {};
  }

  Result<AnswerText> set_track_rating(const std::string& path, std::optional<std::int64_t> rating) override {
    return edit_track(state_, settings_, path, [&] { return db::update_track_rating(state_.db_path, path, rating); });
  }

  Result<AnswerText> set_track_favorite(const std::string& path, bool favorite) override {
    return edit_track(state_, settings_, path,
                      [&] { return db::update_track_favorite(state_.db_path, path, favorite); });
  }

  // Saves a tempo in one of two ways. Without file writing it stores an override beside the
  // track's row. With file writing it changes the tag, stores the track as read back from the file
  // and clears the override.
  Result<AnswerText> save_track_bpm(const std::string& path, std::int64_t bpm, MetadataEditMode mode) override {
    const std::filesystem::path& db_path = state_.db_path;
    if (mode != MetadataEditMode::write_to_files)
      return edit_track(state_, settings_, path, [&] { return db::write_bpm_override(db_path, path, bpm); });
    // Only files the library holds are written: the path comes from the page,
    // and any other file on disk is not ours to change.
    TAMBER_ASSIGN_OR_RETURN(auto known, db::is_library_track(db_path, path));
    if (!known) return Error(std::string(db::kTrackNotFound));
    // The tag is written before any edit begins, so the kept library is not held in an edit while
    // the file is worked on. If this fails, the database has not been changed.
    TAMBER_ASSIGN_OR_RETURN(auto reread, write_track_bpm_tag(path, bpm));
    return edit_track(state_, settings_, path, [&]() -> Status {
      // The reread track is moved out here, so this lambda may run only once.
      TAMBER_TRY_STATUS(db::update_track_tags(db_path, std::vector<Track>{std::move(reread)}));
      // An empty value clears the override, which leaves the tempo just written to the file as the
      // one that counts. This comes last: if storing the tags fails, the earlier override is still
      // in place.
      return db::write_bpm_override(db_path, path, std::nullopt);
    });
  }

  Result<AnswerText> adjust_track_bpm(const std::string& path, TrackBpmAdjustment adjustment) override {
    return edit_track(state_, settings_, path,
                      [&] { return db::apply_bpm_adjustment(state_.db_path, path, adjustment); });
  }

  // --- playlists

  Result<AnswerText> create_playlist(const std::string& name, const std::vector<std::string>& track_paths,
                                     const std::optional<SavedPlaylistRule>& rule) override {
    return edit_playlists(state_, settings_, [&] {
      return db::insert_playlist(state_.db_path, name, track_paths, rule, db::PlaylistsBack::none);
    });
  }

  Result<AnswerText> rename_playlist(const std::string& playlist_id, const std::string& name) override {
    return edit_playlists(state_, settings_, [&] {
      return db::update_playlist_name(state_.db_path, playlist_id, name, db::PlaylistsBack::none);
    });
  }

  Result<AnswerText> delete_playlist(const std::string& playlist_id) override {
    return edit_playlists(state_, settings_, [&] {
      return db::delete_playlist_rows(state_.db_path, playlist_id, db::PlaylistsBack::none);
    });
  }

  Result<AnswerText> move_playlist_track(const std::string& playlist_id, std::uint64_t from_index,
                                         std::uint64_t to_index) override {
    return edit_playlists(state_, settings_, [&] {
      // Both positions go to the store as they came. An error from it, such as for a position it
      // refuses, ends the edit before the playlists are named as changed.
      return db::move_playlist_entry(state_.db_path, playlist_id, from_index, to_index, db::PlaylistsBack::none);
    });
  }

  Result<AnswerText> remove_playlist_track(const std::string& playlist_id, std::uint64_t index) override {
    return edit_playlists(state_, settings_, [&] {
      return db::remove_playlist_entry(state_.db_path, playlist_id, index, db::PlaylistsBack::none);
    });
  }

  Result<AnswerText> replace_playlist_tracks(const std::string& playlist_id,
                                             const std::vector<std::string>& track_paths) override {
    // This store call takes no PlaylistsBack choice. Whatever it answers beyond success or failure
    // is dropped by edit_library.
    return edit_playlists(state_, settings_,
                          [&] { return db::replace_playlist_entries(state_.db_path, playlist_id, track_paths); });
  }

  Result<AnswerText> append_tracks_to_playlist(const std::string& playlist_id,
                                               const std::vector<std::string>& track_paths) override {
    return edit_playlists(state_, settings_, [&] {
      return db::append_playlist_entries(state_.db_path, playlist_id, track_paths, db::PlaylistsBack::none);
    });
  }

  // --- albums

  Result<AnswerText> set_album_primary_genre(const std::string& album, const std::optional<std::string>& album_artist,
                                             const std::optional<std::string>& primary_genre) override {
    return edit_library(
        state_, settings_,
        [&] { return db::write_album_primary_genre(state_.db_path, album, album_artist, primary_genre); },
        [&](Edit& edit) {
          // The write gets the names as given, but the touch needs the trimmed pair. With the raw
          // names, an album typed with a trailing space would not match its stored key, and the
          // kept library could go on showing the old genre.
          const auto [album_key, artist_key] = primary_genre_key(album, album_artist);
          edit.touch_album(album_key, artist_key);
        });
  }

  // Stores the genre as overrides first, whatever the mode. When files are to be written too, it
  // then puts the genre into a payload, hands the file work to run_job and answers from that
  // payload. The file job's outcome is not part of this answer.
  Result<AnswerText> save_album_genre(const std::string& album, const std::optional<std::string>& album_artist,
                                      const std::vector<std::string>& track_paths,
                                      const std::optional<std::string>& genre, MetadataEditMode mode,
                                      const BlockingJobRunner& run_job, const TaskSpawner&) override {
    const std::filesystem::path& db_path = state_.db_path;
    // Refused before the edit begins, so an empty list costs no reading of the library.
    if (track_paths.empty()) return Error(std::string(kNoAlbumTracks));
    {
      auto edit = state_.library->begin_edit();
      TAMBER_TRY_STATUS(db::write_album_genre_overrides(db_path, album, album_artist, track_paths, genre));
      // The write also drops the album's primary genre.
      const auto [album_key, artist_key] = primary_genre_key(album, album_artist);
      // Both touches are needed: the first covers the tracks' genre overrides, the second the
      // album's primary genre, which is kept under its own key.
      edit.touch_tracks(track_paths);
      edit.touch_album(album_key, artist_key);
    }
    // The block above has closed the edit by now, so this answer and the payload below both see
    // the new overrides.
    if (mode != MetadataEditMode::write_to_files) return answer();
    TAMBER_ASSIGN_OR_RETURN(auto payload, state_.library->bootstrap_payload(settings_));
    // Puts the new genre on the payload's tracks, so the page shows it without waiting for the
    // files. If this fails, no file job is started.
    TAMBER_TRY_STATUS(apply_genre_edit_to_cached_library(payload.library.tracks, track_paths, genre));
    // The job gets only paths found among the payload's tracks. A path the library does not hold
    // is left out, and its file is not touched.
    spawn_album_genre_file_write(run_job, db_path, album, album_artist,
                                 library_paths_only(payload.library.tracks, track_paths), genre);
    return bootstrap_payload_response(payload);
  }

  // The album name and artist are unused because source tags are stored by track path alone. That
  // is also why only tracks are touched below and no album key is built. Otherwise it follows the
  // steps of save_album_genre: overrides, then payload, then file job.
  Result<AnswerText> save_album_source_tags(const std::string&, const std::optional<std::string>&,
                                            const std::vector<std::string>& track_paths,
                                            const std::vector<std::string>& tags, MetadataEditMode mode,
                                            const BlockingJobRunner& run_job, const TaskSpawner&) override {
    const std::filesystem::path& db_path = state_.db_path;
    if (track_paths.empty()) return Error(std::string(kNoAlbumTracks));
    {
      auto edit = state_.library->begin_edit();
      TAMBER_TRY_STATUS(db::write_album_source_tag_overrides(db_path, track_paths, tags));
      edit.touch_tracks(track_paths);
    }
    if (mode != MetadataEditMode::write_to_files) return answer();
    TAMBER_ASSIGN_OR_RETURN(auto payload, state_.library->bootstrap_payload(settings_));
    TAMBER_TRY_STATUS(apply_source_tags_edit_to_cached_library(payload.library.tracks, track_paths, tags));
    spawn_album_source_tags_file_write(run_job, db_path, library_paths_only(payload.library.tracks, track_paths), tags);
    return bootstrap_payload_response(payload);
  }

  // --- library roots

  Result<AnswerText> scan_library(const std::string& folder) override {
    const std::filesystem::path& db_path = state_.db_path;
    // Checked before anything is stored, so a mistyped or unplugged folder is not added as a root.
    if (!path_exists(folder)) return Error("Selected folder does not exist");
    // Files unchanged since an earlier scan are taken from our cache file
    // beside the database instead of being read again.
    library::ScanCache cache(db_path.parent_path() / std::string(library::kScanCacheFileName));
    {
      // The records go before the answer is built, which can take their memory.
      const auto tracks = scan_folder(folder, &cache);
      // The edit begins only after the scan has read the folder, which can take long. Storing the
      // root and syncing its tracks then share one edit, and a failure in either returns with
      // nothing named.
      auto edit = state_.library->begin_edit();
      TAMBER_TRY_STATUS(db::insert_library_root(db_path, folder));
      db::ScanSyncChanges changes;
      TAMBER_TRY_STATUS(db::sync_scanned_tracks(db_path, folder, tracks, &changes));
      // The kept library reads again only the rows whose tags were rewritten;
      // a track that came or went, or many rewritten (each is read alone),
      // mean a read of it whole.
      const std::size_t rewritten = changes.rewritten.size();
      // Both limits must be passed before many rewritten rows cause a full read. Of 1000 tracks,
      // 125 rewritten are still read one by one and 126 are not, as 1000 / 8 is 125. Of 100
      // tracks, an eighth is only 12, so the limit of 64 decides: 64 are read alone, 65 are not.
      if (changes.more || (rewritten > 64 && rewritten > tracks.size() / 8)) {
        edit.touch_everything();
      } else {
        // Said first because an edit that names nothing makes the kept library read itself again.
        // With an unchanged folder the rewritten list is empty, and this call alone avoids that
        // read.
        edit.touch_nothing();
        edit.touch_tracks(changes.rewritten);
      }
    }
    // Only the roots of the settings just read have changed.
    TAMBER_ASSIGN_OR_RETURN(settings_.library_roots, db::load_library_roots(db_path));
    return answer();
  }

  Result<AnswerText> remove_library_root(const std::string& folder) override {
    TAMBER_TRY_STATUS(db::delete_library_root(state_.db_path, folder));
    // The answer is built from settings_, so the roots are loaded again first. Otherwise the
    // removed folder would still be listed in it.
    TAMBER_ASSIGN_OR_RETURN(settings_.library_roots, db::load_library_roots(state_.db_path));
    return answer();
  }

  Result<std::vector<std::string>> missing_library_roots() override {
    // Asks the database rather than the settings copy, so the check covers the roots stored at
    // this moment. An empty result means every root was found.
    TAMBER_ASSIGN_OR_RETURN(auto roots, db::load_library_roots(state_.db_path));
    std::vector<std::string> missing;
    for (auto& root : roots)
      if (!path_exists(root)) missing.push_back(std::move(root));
    return missing;
  }

  // --- library jobs

  Result<BootstrapPayload> run_maintenance(EventSink& events) override {
    // The path, the library and the secret store are captured by value, so the job has its own
    // handles to them. The event sink is captured by reference and must stay alive until the job
    // has finished.
    return run_blocking_job([&events, db_path = state_.db_path, library = state_.library,
                             secrets = state_.secrets]() -> Result<BootstrapPayload> {
      TAMBER_ASSIGN_OR_RETURN(auto payload, library_maintenance_task(events, db_path, *library));
      // The settings that come back from maintenance are completed with the password from the
      // secret store before the payload is handed on.
      add_password(payload.settings, *secrets);
      return payload;
    });
  }

  Result<BootstrapPayload> run_loudness_analysis(EventSink& events,
                                                 const loudness::LoudnessJobOptions& options) override {
    // The options are copied into the job as well. No password step follows here, because the task
    // loads its settings with the secret store at hand.
    return run_blocking_job([&events, db_path = state_.db_path, library = state_.library, secrets = state_.secrets,
                             options] { return loudness_analysis_task(events, db_path, *library, *secrets, options); });
  }

  // --- album tag refresh

  Result<std::vector<Track>> album_tracks(const std::string& album,
                                          const std::optional<std::string>& album_artist) override {
    return db::load_album_tracks(state_.db_path, album, album_artist);
  }

  Status apply_metadata_overrides(const std::vector<db::TrackMetadataOverride>& overrides) override {
    return db::write_metadata_overrides(state_.db_path, overrides);
  }

  Result<BootstrapPayload> fresh_bootstrap() override { return state_.library->bootstrap_payload(settings_); }

 private:
  // Call this only once the edit's block has closed, and after any change to settings_, since it
  // reports both as they are now.
  Result<AnswerText> answer() { return state_.library->bootstrap_answer(settings_); }
};

}  // namespace

// The settings are taken as a changeable reference because scans and root removals update the
// caller's copy. The returned object keeps both references, so it must be dropped before either of
// them goes.
std::unique_ptr<LibraryEdits> make_local_library(const AppState& state, AppSettings& settings) {
  return std::make_unique<LocalLibrary>(state, settings);
}

}  // namespace tamber::app
