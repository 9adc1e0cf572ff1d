#pragma once
// The local library answer kept in memory between commands.
//
// The bootstrap payload of a large library is tens of megabytes, and almost
// every edit answers it whole. The cache keeps the last library read: the
// tracks in query order, each with its JSON already written, and the keys the
// counts and the order need. An answer is assembled from those rows; the
// settings, playlists and session around them are read fresh every time, as
// they are small.
//
// A body that writes tells the cache what it touched, inside an Edit:
//
//   auto edit = cache.begin_edit();
//   TAMBER_TRY_STATUS(db::update_track_rating(db_path, path, rating));
//   edit.touch_track(path);
//   edit.finish();
//   return cache.bootstrap_answer(std::move(settings));
//
// Only touched rows are read again (and moved when their sort key changed).
// Everything the cache cannot attribute means a full read: another process
// writing the file (PRAGMA data_version on a connection kept for this), a
// write of another thread of this process during an edit, an edit that left
// without saying what it touched, a touched row that appeared or vanished.
// Answers are byte for byte those of a fresh load_bootstrap_payload.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/playlist_store.h"
#include "db/smart_rules.h"
#include "platform/process_info.h"
#include "shared/answer_text.h"
#include "shared/json/json_writer.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber::db {

class LibraryCache {
 public:
  explicit LibraryCache(std::filesystem::path db_path);
  ~LibraryCache();
  LibraryCache(const LibraryCache&) = delete;
  LibraryCache& operator=(const LibraryCache&) = delete;

  // The writes of one body on the calling thread, from begin_edit to finish
  // (or destruction). Touches name what the writes may have changed.
  class Edit {
   public:
    Edit(Edit&& other) noexcept;
    Edit& operator=(Edit&&) = delete;
    ~Edit();

    void touch_track(const std::string& path);
    void touch_tracks(const std::vector<std::string>& paths);
    // Every track of an album as the primary-genre join finds it: effective
    // album (or "") and album-artist sort key.
    void touch_album(const std::string& album, const std::string& album_artist_key);
    // Writes that change no library row (settings, the session).
    void touch_nothing() { declared_ = true; }
    // Writes of playlist rows, which may name paths that are no library
    // track.
    void touch_playlists() {
      declared_ = true;
      playlists_ = true;
    }
    // Something the touches cannot name: the next answer reads everything.
    void touch_everything();
    // Hands the touches to the cache; an edit is finished once.
    void finish();

   private:
    friend class LibraryCache;
    explicit Edit(LibraryCache& cache);

    LibraryCache* cache_;
    CommitCounts process_at_start_;
    std::uint64_t thread_at_start_ = 0;
    std::unordered_set<std::string> paths_;
    std::vector<std::pair<std::string, std::string>> albums_;
    bool everything_ = false;
    bool declared_ = false;
    bool playlists_ = false;
  };

  Edit begin_edit();

  // The start-up read: the settings rows and the local state around them as
  // load_bootstrap_payload reads it (so it fails where that would), keeping
  // the library; answers the settings as load_settings reads them.
  Result<AppSettings> load_for_start_up();

  // The payload around `settings` (read by the caller, the password added),
  // its JSON written as one value into w: the bytes of
  // write_json(w, load_bootstrap_payload(db_path, settings)). Given
  // `pieces`, whose own() is w's buffer, the kept rows are spliced into it
  // as they lie instead of copied.
  Status write_bootstrap(json::JsonWriter& w, const AppSettings& settings, AnswerText* pieces = nullptr);
  // The same as the whole text of a command answer, the rows spliced in.
  Result<AnswerText> bootstrap_answer(const AppSettings& settings);
  // The local start-up answer: the same inside {"bootstrap":...}, with no
  // start-up notice and not offline.
  Result<AnswerText> startup_answer(const AppSettings& settings);
  // The same joined into one text.
  Result<std::string> bootstrap_json(const AppSettings& settings);
  // The payload as a record, for the few bodies that change it before they
  // answer. Costs a copy of the library.
  Result<BootstrapPayload> bootstrap_payload(AppSettings settings);

  // Forgets the library: the next answer reads it whole.
  void invalidate();

  // Full reads since construction (for tests and benchmarks).
  std::uint64_t full_reads() const;

 private:
  // A kept row: what the order, the counts, the smart rules and patching
  // need beside its JSON, never the whole record. Texts that repeat over a
  // library (artists, albums, genres, keys) are ids into strings_, 0 for
  // none. The path and the title are read from the row's JSON where it has
  // them as they are, else kept in texts_.
  struct KeptRow {
    // Where the text starts in the row's JSON, or 0 for texts_[*_at].
    std::uint16_t path_in_json = 0;
    std::uint16_t title_in_json = 0;
    std::uint32_t path_length = 0;
    std::uint32_t title_length = 0;
    std::uint64_t path_at = 0;
    std::uint64_t title_at = 0;
    // The row's JSON: own_json_[json_at] when written since the last
    // packing, else [json_at, json_at + json_length) of packed_.
    std::uint64_t json_at = 0;
    std::uint32_t json_length = 0;
    bool own_json = false;
    bool has_year = false;
    bool has_bpm = false;
    std::uint32_t artist_key = 0;
    std::uint32_t album = 0;
    std::uint32_t artist = 0;
    std::uint32_t genre = 0;
    std::uint32_t primary_genre = 0;
    std::uint32_t album_identity = 0;
    // Disc and track number as the order takes them (none as 0).
    std::int64_t disc = 0;
    std::int64_t number = 0;
    std::int64_t year = 0;
    std::int64_t bpm = 0;
  };

  void finish_edit(Edit& edit);
  // Brings the kept rows in line with the database; the lock is held.
  Status refresh_locked();
  Status full_read_locked(Connection& db);
  // One read of every row; `sort_here`: the rows come in the table's order
  // and are put in library order here.
  Status read_all_locked(Connection& db, bool sort_here);
  // Puts the rows in library order.
  void sort_rows_locked();
  // False when a touched row cannot be patched in place (it appeared or
  // vanished): the caller reads everything instead.
  Result<bool> reread_touched_locked(Connection& db);
  Status ensure_connection_locked();
  Result<std::int64_t> data_version_locked();
  // The file's version when no commit of this process is under way.
  Result<std::int64_t> settled_version_locked();
  bool settled_at_locked(std::int64_t expected);
  void count_row(const KeptRow& row, int delta);
  void rebuild_index_locked();
  // The row kept for `track`: its keys, no texts or JSON yet.
  KeptRow make_row(const Track& track, std::string_view artist_key);
  // Points the row at its path and title: in its JSON (given as found
  // there) or copied to texts_.
  void keep_texts(KeptRow& row, const Track& track, std::uint16_t path_in_json, std::uint16_t title_in_json);
  // The row's texts in texts_ are no longer used.
  void drop_texts(const KeptRow& row);
  // The row of this path, or none.
  std::optional<std::size_t> find_row(std::string_view path) const;
  std::uint32_t intern(std::string_view text);
  std::uint32_t intern(const std::optional<std::string>& text) { return text ? intern(std::string_view(*text)) : 0; }
  std::string_view text(std::uint32_t id) const { return strings_[id]; }
  std::optional<std::string_view> optional_text(std::uint32_t id) const {
    return id ? std::optional<std::string_view>(strings_[id]) : std::nullopt;
  }
  std::string_view path_of(const KeptRow& row) const {
    return row.path_in_json ? row_json(row).substr(row.path_in_json, row.path_length)
                            : std::string_view(texts_.data() + row.path_at, row.path_length);
  }
  std::string_view title_of(const KeptRow& row) const {
    return row.title_in_json ? row_json(row).substr(row.title_in_json, row.title_length)
                             : std::string_view(texts_.data() + row.title_at, row.title_length);
  }
  RuleFields rule_fields(const KeptRow& row) const;
  // The library order (shared/model/library_order.h), as the query's ORDER
  // BY makes it.
  int compare_rows(const KeptRow& a, const KeptRow& b) const;
  std::string_view row_json(const KeptRow& row) const {
    return row.own_json ? std::string_view(own_json_[row.json_at])
                        : std::string_view(packed_->data() + row.json_at, row.json_length);
  }
  // Copies every row's JSON into packed_ in library order (and the texts
  // kept in texts_ anew once those no row uses are many).
  void pack_rows_locked();
  // The library as the playlists' load asks it; `rule_paths`: the paths a
  // rule selects are copied out (else playlists with a rule come back
  // without them, for write_bootstrap to splice in their kept text).
  KeptLibrary kept_library_locked(bool rule_paths);
  Result<PlaylistList> load_playlists_locked(bool rule_paths);
  struct KeptRule;
  // The rows a rule selects, worked out over the kept rows once.
  KeptRule& selection_locked(const SavedPlaylistRule& rule);
  // The paths the rule selects written as a JSON array, as write_json of
  // the playlist writes them.
  const std::shared_ptr<const std::string>& rule_paths_json_locked(const SavedPlaylistRule& rule);
  // About the size of an answer with these playlists, the settings and the
  // session included.
  std::size_t answer_bytes_locked(const PlaylistList& playlists) const;
  void clear_locked();

  const std::filesystem::path db_path_;
  mutable std::mutex mutex_;
  std::optional<Connection> kept_;

  bool loaded_ = false;
  bool dirty_ = true;
  // PRAGMA data_version of the file holding the kept rows plus the pending
  // touches.
  std::int64_t expected_version_ = 0;
  // Edits since the last answer said what they touched.
  bool pending_declared_ = false;
  std::unordered_set<std::string> pending_paths_;
  std::vector<std::pair<std::string, std::string>> pending_albums_;
  bool pending_playlists_ = false;
  // The tables that may hold rows naming no library track: none once a load
  // of the playlists found (or removed) them, until rows change.
  OrphanScope orphans_in_ = OrphanScope::all;

  // The largest parts of the process's memory: in pages of their own.
  platform::LargeVector<KeptRow> rows_;
  platform::LargeVector<char> texts_;
  // Bytes of texts_ no row uses.
  std::size_t unused_text_bytes_ = 0;
  // Never moved once added, so that views of them stay valid; strings_[0]
  // stands for none.
  std::deque<std::string> strings_;
  std::unordered_map<std::string_view, std::uint32_t> string_ids_;
  std::vector<std::string> own_json_;
  // Rows by path: open addressing over a power-of-two table of row + 1, 0
  // for a free slot.
  std::vector<std::uint32_t> index_;
  std::uint64_t track_count_ = 0;
  // The length of every kept row's JSON together, and of the rows' own
  // strings among them.
  std::size_t json_bytes_ = 0;
  std::size_t own_json_bytes_ = 0;
  // The rows' JSON back to back, each followed by a comma: an answer splices
  // it in long runs instead of a hundred thousand scattered strings. Never
  // written once made (packing makes a new one), so that answers still
  // going out may hold it.
  using PackedRows = platform::LargeVector<char>;
  std::shared_ptr<const PackedRows> packed_ = std::make_shared<const PackedRows>();
  // Rows per album identity and per artist text.
  std::unordered_map<std::uint32_t, std::uint64_t> albums_;
  std::unordered_map<std::uint32_t, std::uint64_t> artists_;
  struct KeptRule {
    SavedPlaylistRule rule;
    std::vector<char> selected;  // per kept row
    bool complete = false;
    // The selected rows' paths as the answer writes them, while the
    // selection and the rows' order stand: a smart playlist of a large
    // library is tens of thousands of paths, which an answer splices in
    // instead of copying them out of the rows and writing them again. Never
    // changed once made (a change makes a new one), so that answers still
    // going out may hold it.
    std::shared_ptr<const std::string> paths_json;
  };
  std::unordered_map<std::string, KeptRule> rules_;
  std::uint64_t full_reads_ = 0;
};

}  // namespace tamber::db
