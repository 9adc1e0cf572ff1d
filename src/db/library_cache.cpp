#include "db/library_cache.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>

#include "db/library_query.h"
#include "db/playlist_store.h"
#include "db/session_store.h"
#include "db/smart_rules.h"
#include "db/settings_store.h"
#include "platform/process_info.h"

namespace tamber::db {

namespace {

constexpr int kArtistKeyColumn = 25;
// Rows whose sort key changed are moved one by one up to this many; more
// re-sort the whole list.
constexpr std::size_t kMovesBeforeResort = 32;

// The library order: album-artist key, album, disc, track, title, path; text
// in byte order, as SQLite's binary collation compares it.
int compare_rows(const Track& a, const std::string& a_key, const Track& b, const std::string& b_key) {
  if (int c = a_key.compare(b_key)) return c;
  const std::string_view a_album = a.album ? std::string_view(*a.album) : std::string_view();
  const std::string_view b_album = b.album ? std::string_view(*b.album) : std::string_view();
  if (int c = a_album.compare(b_album)) return c;
  const std::int64_t a_disc = a.disc_number.value_or(0), b_disc = b.disc_number.value_or(0);
  if (a_disc != b_disc) return a_disc < b_disc ? -1 : 1;
  const std::int64_t a_number = a.track_number.value_or(0), b_number = b.track_number.value_or(0);
  if (a_number != b_number) return a_number < b_number ? -1 : 1;
  if (int c = a.title.compare(b.title)) return c;
  return a.path.compare(b.path);
}

// Written through a scratch buffer of the thread, so that each row keeps a
// string of its own size: a generous reserve per row costs megabytes over a
// large library.
std::string track_json(const Track& track) {
  thread_local std::string scratch;
  scratch.clear();
  json::JsonWriter w(scratch);
  write_json(w, track);
  return std::string(scratch);
}

}  // namespace

namespace {

// The rows of a full read are written on helper threads while the statement
// steps on: the JSON of a large library costs about as much as reading it,
// and the read itself runs on one thread. Blocks of rows already read go to
// the writers in any order; one more thread takes every row in order.
class RowPipeline {
 public:
  using Job = std::function<void(std::size_t from, std::size_t to)>;

  RowPipeline(unsigned writers, Job write_block, Job in_order)
      : write_block_(std::move(write_block)), in_order_(std::move(in_order)) {
    try {
      for (unsigned t = 0; t < writers; ++t) threads_.emplace_back([this] { write_blocks(); });
      threads_.emplace_back([this] { take_in_order(); });
      ordered_thread_ = true;
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the caller does what is left.
    }
  }
  ~RowPipeline() { finish(); }
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  // Rows [0, rows) are read and stay where they are until finish().
  void publish(std::size_t rows) {
    if (finished_) return;
    published_.store(rows, std::memory_order_release);
    published_.notify_all();
  }

  // No more rows: the helpers finish what was published and end. Rows
  // [ordered(), published) were not taken in order; blocks may be unwritten.
  void finish() {
    if (finished_) return;
    finished_ = true;
    published_.fetch_or(kFinished, std::memory_order_acq_rel);
    published_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  std::size_t ordered() const { return ordered_thread_ ? ordered_ : 0; }

 private:
  static constexpr std::size_t kFinished = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
  static constexpr std::size_t kBlock = 512;

  // Waits until more than `seen` rows are published or the read ended;
  // answers the published count and whether the read ended.
  std::pair<std::size_t, bool> wait_past(std::size_t seen) {
    for (;;) {
      const std::size_t v = published_.load(std::memory_order_acquire);
      const std::size_t rows = v & ~kFinished;
      if (rows > seen || (v & kFinished)) return {rows, (v & kFinished) != 0};
      published_.wait(v, std::memory_order_acquire);
    }
  }

  void write_blocks() {
    for (;;) {
      const std::size_t from = next_block_.fetch_add(kBlock);
      const std::size_t to = from + kBlock;
      std::size_t rows = 0;
      bool ended = false;
      do {
        std::tie(rows, ended) = wait_past(to - 1);
      } while (rows < to && !ended);
      if (from >= rows) return;
      write_block_(from, std::min(to, rows));
    }
  }

  void take_in_order() {
    std::size_t done = 0;
    for (;;) {
      const auto [rows, ended] = wait_past(done);
      if (rows > done) {
        in_order_(done, rows);
        done = rows;
      }
      if (ended && done >= rows) break;
    }
    ordered_ = done;
  }

  Job write_block_, in_order_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> published_{0};
  std::atomic<std::size_t> next_block_{0};
  std::size_t ordered_ = 0;  // read after the join
  bool ordered_thread_ = false;
  bool finished_ = false;
};

}  // namespace

// ---- Edit ----

LibraryCache::Edit::Edit(LibraryCache& cache)
    : cache_(&cache), process_at_start_(process_commit_counts()), thread_at_start_(thread_commit_count()) {}

LibraryCache::Edit::Edit(Edit&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)),
      process_at_start_(other.process_at_start_),
      thread_at_start_(other.thread_at_start_),
      paths_(std::move(other.paths_)),
      albums_(std::move(other.albums_)),
      everything_(other.everything_),
      declared_(other.declared_),
      playlists_(other.playlists_) {}

LibraryCache::Edit::~Edit() { finish(); }

void LibraryCache::Edit::touch_track(const std::string& path) { paths_.insert(path); }

void LibraryCache::Edit::touch_tracks(const std::vector<std::string>& paths) {
  for (const auto& p : paths) paths_.insert(p);
}

void LibraryCache::Edit::touch_album(const std::string& album, const std::string& album_artist_key) {
  albums_.emplace_back(album, album_artist_key);
}

void LibraryCache::Edit::touch_everything() { everything_ = true; }

void LibraryCache::Edit::finish() {
  if (!cache_) return;
  LibraryCache* cache = std::exchange(cache_, nullptr);
  cache->finish_edit(*this);
}

// ---- LibraryCache ----

LibraryCache::LibraryCache(std::filesystem::path db_path) : db_path_(std::move(db_path)) {}

LibraryCache::~LibraryCache() = default;

LibraryCache::Edit LibraryCache::begin_edit() {
  std::lock_guard lock(mutex_);
  // Whatever happened since the last answer or edit must already show: the
  // file as then, and no commit of this process under way.
  if (loaded_ && !dirty_ && !settled_at_locked(expected_version_)) dirty_ = true;
  return Edit(*this);
}

bool LibraryCache::settled_at_locked(std::int64_t expected) {
  const CommitCounts before = process_commit_counts();
  auto version = data_version_locked();
  const CommitCounts after = process_commit_counts();
  const bool quiet = before.started == before.completed && after.started == before.started;
  return quiet && version.ok() && *version == expected;
}

Result<std::int64_t> LibraryCache::settled_version_locked() {
  const CommitCounts before = process_commit_counts();
  TAMBER_ASSIGN_OR_RETURN(const std::int64_t version, data_version_locked());
  const CommitCounts after = process_commit_counts();
  if (before.started != before.completed || after.started != before.started) return Error("commit under way");
  return version;
}

void LibraryCache::finish_edit(Edit& edit) {
  const CommitCounts now = process_commit_counts();
  const std::uint64_t by_anyone = now.started - edit.process_at_start_.started;
  const std::uint64_t by_this_thread = thread_commit_count() - edit.thread_at_start_;
  std::lock_guard lock(mutex_);
  const bool untold = by_this_thread > 0 && !edit.declared_ && edit.paths_.empty() && edit.albums_.empty();
  if (edit.everything_ || untold || by_anyone != by_this_thread) {
    dirty_ = true;
    return;
  }
  if (by_this_thread == 0 || !loaded_ || dirty_) return;
  // The file now holds the kept rows plus these touches.
  auto version = settled_version_locked();
  if (!version.ok() || process_commit_counts().started != now.started) {
    dirty_ = true;
    return;
  }
  expected_version_ = *version;
  pending_declared_ = true;
  pending_playlists_ = pending_playlists_ || edit.playlists_;
  for (auto& p : edit.paths_) pending_paths_.insert(p);
  for (auto& a : edit.albums_) pending_albums_.push_back(std::move(a));
}

void LibraryCache::invalidate() {
  std::lock_guard lock(mutex_);
  dirty_ = true;
}

std::uint64_t LibraryCache::full_reads() const {
  std::lock_guard lock(mutex_);
  return full_reads_;
}

Status LibraryCache::ensure_connection_locked() {
  if (kept_) return {};
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path_));
  kept_.emplace(std::move(db));
  return {};
}

Result<std::int64_t> LibraryCache::data_version_locked() {
  TAMBER_TRY_STATUS(ensure_connection_locked());
  return query_count(*kept_, "PRAGMA data_version");
}

void LibraryCache::clear_locked() {
  loaded_ = false;
  dirty_ = true;
  pending_declared_ = false;
  pending_paths_.clear();
  pending_albums_.clear();
  pending_playlists_ = false;
  orphans_in_ = OrphanScope::all;
  index_.clear();
  tracks_.clear();
  tracks_.shrink_to_fit();
  extras_.clear();
  extras_.shrink_to_fit();
  packed_.clear();
  packed_.shrink_to_fit();
  json_bytes_ = 0;
  own_json_bytes_ = 0;
  albums_.clear();
  artists_.clear();
  rules_.clear();
  track_count_ = 0;
}

void LibraryCache::count_row(const Track& track, const RowExtra& extra, int delta) {
  auto bump = [delta](std::unordered_map<std::string, std::uint64_t>& counts, const std::string& key) {
    if (delta > 0) {
      ++counts[key];
      return;
    }
    auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0) counts.erase(it);
  };
  if (extra.album_identity) bump(albums_, *extra.album_identity);
  if (track.artist && !track.artist->empty()) bump(artists_, *track.artist);
}

KeptLibrary LibraryCache::kept_library_locked() {
  KeptLibrary kept;
  kept.orphans_in = orphans_in_;
  kept.is_library_track = [this](std::string_view path) { return index_.contains(path); };
  kept.select = [this](const SavedPlaylistRule& rule) {
    // Which rows a rule selects is kept per rule; an edit in place updates
    // the rows it touched, anything else forgets it.
    KeptRule& known = rules_[serialize_saved_playlist_rule(rule)];
    if (!known.complete) {
      known.rule = rule;
      RuleMatcher matcher(rule);
      known.selected.assign(tracks_.size(), 0);
      for (std::size_t i = 0; i < tracks_.size(); ++i) known.selected[i] = matcher.selects(tracks_[i]) ? 1 : 0;
      known.complete = true;
    }
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      if (known.selected[i]) paths.push_back(tracks_[i].path);
    }
    return paths;
  };
  return kept;
}

void LibraryCache::pack_rows_locked() {
  std::size_t total = 0;
  for (const auto& e : extras_) total += row_json(e).size();
  platform::LargeVector<char> packed;
  packed.reserve(total);
  for (auto& e : extras_) {
    const std::string_view json = row_json(e);
    const std::size_t at = packed.size();
    packed.insert(packed.end(), json.begin(), json.end());
    e.offset = at;
    e.length = json.size();
  }
  // Every row reads from the new copy before the strings and the old copy go.
  packed_ = std::move(packed);
  for (auto& e : extras_) std::string().swap(e.json);
  json_bytes_ = total;
  own_json_bytes_ = 0;
  // The rows' strings were most of the allocator's pages.
  platform::return_free_memory();
}

Result<PlaylistList> LibraryCache::load_playlists_locked() {
  TAMBER_ASSIGN_OR_RETURN(auto playlists, load_playlists(*kept_, kept_library_locked()));
  // No row names a missing track now, until rows change.
  orphans_in_ = OrphanScope::none;
  return playlists;
}

void LibraryCache::rebuild_index_locked() {
  index_.clear();
  index_.reserve(tracks_.size());
  for (std::size_t i = 0; i < tracks_.size(); ++i) index_.emplace(tracks_[i].path, i);
}

Status LibraryCache::full_read_locked(Connection& db) {
  ++full_reads_;
  // SQLite's sort of a large library costs about a third of its read, and
  // no row reaches the JSON writers until it is done: the rows are sorted
  // here instead. Rows read pass the strict column types (texts TEXT,
  // numbers INTEGER), for which the query's ORDER BY compares integers as
  // integers and texts byte by byte in the file's encoding; byte order of
  // UTF-8 is what compare_rows uses, so any other encoding is sorted by SQLite.
  TAMBER_ASSIGN_OR_RETURN(auto encoding, db.query("PRAGMA encoding"));
  TAMBER_ASSIGN_OR_RETURN(const std::string name, encoding.single([](const Row& r) { return r.get<std::string>(0); }));
  if (name == "UTF-8" && read_all_locked(db, /*sort_here=*/true).ok()) return {};
  // A row that fails fails the ordered read too: that read names the first
  // the library order meets, as a fresh load does.
  return read_all_locked(db, /*sort_here=*/false);
}

void LibraryCache::sort_rows_locked() {
  const std::size_t n = tracks_.size();
  auto before = [this](std::size_t a, std::size_t b) {
    return compare_rows(tracks_[a], extras_[a].artist_key, tracks_[b], extras_[b].artist_key) < 0;
  };
  // A scan adds tracks folder by folder: often they are in order already.
  bool in_order = true;
  for (std::size_t i = 1; i < n && in_order; ++i) in_order = !before(i, i - 1);
  if (in_order) return;

  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), before);
  // Row p takes row order[p]: moved in place cycle by cycle, each row once.
  std::vector<bool> placed(n);
  for (std::size_t start = 0; start < n; ++start) {
    if (placed[start] || order[start] == start) continue;
    Track track = std::move(tracks_[start]);
    RowExtra extra = std::move(extras_[start]);
    for (std::size_t p = start;;) {
      placed[p] = true;
      const std::size_t from = order[p];
      if (from == start) {
        tracks_[p] = std::move(track);
        extras_[p] = std::move(extra);
        break;
      }
      tracks_[p] = std::move(tracks_[from]);
      extras_[p] = std::move(extras_[from]);
      p = from;
    }
  }
}

Status LibraryCache::read_all_locked(Connection& db, bool sort_here) {
  clear_locked();
  platform::return_free_memory();

  TAMBER_ASSIGN_OR_RETURN(const std::int64_t expected, query_count(db, "SELECT COUNT(*) FROM tracks"));
  TAMBER_ASSIGN_OR_RETURN(auto stmt,
                          db.query(sort_here ? unordered_keyed_library_track_query() : keyed_library_track_query()));
  const auto reserve = static_cast<std::size_t>(std::max<std::int64_t>(expected, 0));
  tracks_.reserve(reserve);
  extras_.reserve(reserve);
  albums_.reserve(reserve / 8 + 16);
  artists_.reserve(reserve / 8 + 16);
  index_.reserve(reserve);

  // Each row's JSON depends on that row alone; the album identities, counts
  // and the index are kept in order by one thread. Rows stay in place while
  // the helpers run: the vectors never grow past what was reserved.
  auto write_block = [this](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) extras_[i].json = track_json(tracks_[i]);
  };
  // Rows sorted here are indexed once they are in place.
  auto in_order = [this, sort_here](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      extras_[i].album_identity = album_identity(tracks_[i]);
      count_row(tracks_[i], extras_[i], +1);
      if (!sort_here) index_.emplace(tracks_[i].path, i);
    }
  };
  constexpr std::size_t kRowsWorthThreads = 8192;
  const unsigned writers =
      reserve < kRowsWorthThreads ? 0 : std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1;
  std::optional<RowPipeline> pipeline;
  if (writers > 0) pipeline.emplace(writers, write_block, in_order);

  auto failed = [&](Error e) {
    pipeline.reset();
    clear_locked();
    return e;
  };
  constexpr std::size_t kPublishEvery = 256;
  for (;;) {
    auto more = stmt.step();
    if (!more.ok()) return failed(std::move(more).error());
    if (!*more) break;
    if (pipeline && tracks_.size() == tracks_.capacity()) pipeline->finish();  // more rows than counted
    const Row row = stmt.row();
    Track& track = tracks_.emplace_back();
    if (auto st = read_track_row(row, track); !st.ok()) return failed(std::move(st).error());
    auto key = row.get<std::string>(kArtistKeyColumn);
    if (!key.ok()) return failed(std::move(key).error());
    extras_.emplace_back().artist_key = std::move(key).value();
    if (pipeline && tracks_.size() % kPublishEvery == 0) pipeline->publish(tracks_.size());
  }
  std::size_t ordered = 0;
  if (pipeline) {
    pipeline->publish(tracks_.size());
    pipeline->finish();
    ordered = pipeline->ordered();
  }
  // What the helpers did not get to (none were started, or rows came past
  // the count).
  for (std::size_t i = 0; i < tracks_.size(); ++i)
    if (extras_[i].json.empty()) extras_[i].json = track_json(tracks_[i]);
  if (ordered < tracks_.size()) {
    if (!sort_here && tracks_.size() > reserve) {
      // The index may view rows that moved when the vectors grew.
      index_.clear();
      for (std::size_t i = 0; i < ordered; ++i) index_.emplace(tracks_[i].path, i);
    }
    in_order(ordered, tracks_.size());
  }
  if (sort_here) {
    sort_rows_locked();
    rebuild_index_locked();
  }
  pack_rows_locked();

  auto count = query_count(db, "SELECT COUNT(*) FROM tracks");
  if (!count.ok()) return failed(std::move(count).error());
  track_count_ = static_cast<std::uint64_t>(*count);
  return {};
}

Result<bool> LibraryCache::reread_touched_locked(Connection& db) {
  std::unordered_set<std::string> targets = pending_paths_;
  for (const auto& [album, artist_key] : pending_albums_) {
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      const std::string_view row_album = tracks_[i].album ? std::string_view(*tracks_[i].album) : std::string_view();
      if (row_album == album && extras_[i].artist_key == artist_key) targets.insert(tracks_[i].path);
    }
  }
  if (targets.empty()) return true;

  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.prepare(keyed_library_track_query("t.path = ?1")));
  std::vector<std::size_t> moved;
  for (const auto& path : targets) {
    TAMBER_TRY_STATUS(stmt.reset());
    TAMBER_TRY_STATUS(stmt.bind_all(path));
    TAMBER_ASSIGN_OR_RETURN(const bool found, stmt.step());
    const auto at = index_.find(path);
    if (!found) {
      if (at != index_.end()) return false;  // the track vanished
      // Rows the edit wrote for this path name no library track.
      orphans_in_ = OrphanScope::all;
      continue;
    }
    if (at == index_.end()) return false;  // a new track
    const Row row = stmt.row();
    Track fresh;
    TAMBER_TRY_STATUS(read_track_row(row, fresh));
    TAMBER_ASSIGN_OR_RETURN(std::string key, row.get<std::string>(kArtistKeyColumn));
    const std::size_t i = at->second;
    const bool same_place = compare_rows(fresh, key, tracks_[i], extras_[i].artist_key) == 0;
    count_row(tracks_[i], extras_[i], -1);
    RowExtra extra;
    extra.artist_key = std::move(key);
    extra.json = track_json(fresh);
    json_bytes_ = json_bytes_ - row_json(extras_[i]).size() + extra.json.size();
    own_json_bytes_ = own_json_bytes_ - extras_[i].json.size() + extra.json.size();
    extra.album_identity = album_identity(fresh);
    tracks_[i] = std::move(fresh);
    extras_[i] = std::move(extra);
    count_row(tracks_[i], extras_[i], +1);
    for (auto& [text, known] : rules_) {
      if (known.complete) known.selected[i] = RuleMatcher(known.rule).selects(tracks_[i]) ? 1 : 0;
    }
    // The index keys view the paths of the rows; the path is unchanged but
    // its storage was replaced.
    index_.erase(at);
    index_.emplace(tracks_[i].path, i);
    if (!same_place) moved.push_back(i);
  }
  // Rows written again are packed once they are an eighth of the whole.
  if (own_json_bytes_ > json_bytes_ / 8) pack_rows_locked();
  if (moved.empty()) return true;
  rules_.clear();

  if (moved.size() <= kMovesBeforeResort) {
    // Take each moved row out and put it back where the order wants it.
    std::vector<std::pair<Track, RowExtra>> taken;
    std::sort(moved.begin(), moved.end(), std::greater<>());
    for (std::size_t i : moved) {
      taken.emplace_back(std::move(tracks_[i]), std::move(extras_[i]));
      tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(i));
      extras_.erase(extras_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (auto& [track, extra] : taken) {
      std::size_t lo = 0, hi = tracks_.size();
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (compare_rows(tracks_[mid], extras_[mid].artist_key, track, extra.artist_key) < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      tracks_.insert(tracks_.begin() + static_cast<std::ptrdiff_t>(lo), std::move(track));
      extras_.insert(extras_.begin() + static_cast<std::ptrdiff_t>(lo), std::move(extra));
    }
  } else {
    std::vector<std::size_t> order(tracks_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      return compare_rows(tracks_[a], extras_[a].artist_key, tracks_[b], extras_[b].artist_key) < 0;
    });
    platform::LargeVector<Track> tracks;
    platform::LargeVector<RowExtra> extras;
    tracks.reserve(order.size());
    extras.reserve(order.size());
    for (std::size_t i : order) {
      tracks.push_back(std::move(tracks_[i]));
      extras.push_back(std::move(extras_[i]));
    }
    tracks_ = std::move(tracks);
    extras_ = std::move(extras);
  }
  rebuild_index_locked();
  return true;
}

Status LibraryCache::refresh_locked() {
  TAMBER_TRY_STATUS(ensure_connection_locked());
  Connection& db = *kept_;
  const CommitCounts before = process_commit_counts();
  // One read transaction: the version and the rows come from one snapshot.
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  TAMBER_ASSIGN_OR_RETURN(const std::int64_t version, query_count(db, "PRAGMA data_version"));
  const CommitCounts after = process_commit_counts();
  const bool quiet = before.started == before.completed && after.started == before.started;

  // The file changed since the last answer only by attributed edits, or the
  // version would differ from the one they left.
  bool full = !loaded_ || dirty_ || !quiet || version != expected_version_;
  if (!full && pending_playlists_ && orphans_in_ == OrphanScope::none) orphans_in_ = OrphanScope::playlists;
  if (!full && pending_declared_) {
    auto patched = reread_touched_locked(db);
    if (!patched.ok() || !*patched) full = true;
  }
  if (full) TAMBER_TRY_STATUS(full_read_locked(db));
  TAMBER_TRY_STATUS(tx.commit());

  loaded_ = true;
  // A commit of this process under way may land after the snapshot: read
  // everything again next time.
  dirty_ = !quiet;
  expected_version_ = version;
  pending_declared_ = false;
  pending_paths_.clear();
  pending_albums_.clear();
  pending_playlists_ = false;
  return {};
}

std::size_t LibraryCache::answer_bytes_locked(const PlaylistList& playlists) const {
  std::size_t bytes = 65536 + json_bytes_ + extras_.size();
  for (const auto& p : playlists) {
    bytes += 512 + p.name.size();
    for (const auto& path : p.track_paths) bytes += path.size() + 3;
  }
  return bytes;
}

Result<AppSettings> LibraryCache::load_for_start_up() {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_settings(db_path_));
  std::lock_guard lock(mutex_);
  TAMBER_TRY_STATUS(refresh_locked());
  // The interface's first answer follows soon: its buffer is mapped while
  // the rest of start-up runs.
  platform::prepare_answer_buffer(answer_bytes_locked({}));
  TAMBER_TRY_STATUS(load_playlists_locked());
  TAMBER_TRY_STATUS(load_playback_session(db_path_));
  return settings;
}

Status LibraryCache::write_bootstrap(json::JsonWriter& w, const AppSettings& settings) {
  std::lock_guard lock(mutex_);
  TAMBER_TRY_STATUS(refresh_locked());
  TAMBER_ASSIGN_OR_RETURN(auto playlists, load_playlists_locked());
  TAMBER_ASSIGN_OR_RETURN(auto session, load_playback_session(db_path_));

  // Room for the whole answer up front: growing a buffer of tens of
  // megabytes copies it into fresh pages.
  const std::size_t expected = w.buffer().size() + answer_bytes_locked(playlists);
  if (std::string& buffer = w.buffer(); buffer.capacity() < expected) {
    std::string roomy = platform::take_answer_buffer(expected);
    roomy.append(buffer);
    buffer.swap(roomy);
  }
  // The model writers' form, byte for byte: the page's reader depends on its
  // key order (write_json(LibraryData) in shared/model/bootstrap.h).
  w.begin_object();
  w.key("settings");
  write_json(w, settings, PasswordForm::include);
  w.key("library");
  w.begin_object();
  w.key("tracks");
  w.begin_array();
  for (const auto& e : extras_) w.raw(row_json(e));
  w.end_array();
  w.key("track_count");
  w.integer(track_count_);
  w.key("album_count");
  w.integer(static_cast<std::uint64_t>(albums_.size()));
  w.key("artist_count");
  w.integer(static_cast<std::uint64_t>(artists_.size()));
  w.end_object();
  w.key("playlists");
  w.begin_array();
  for (const auto& p : playlists) write_json(w, p);
  w.end_array();
  w.key("playback_session");
  write_json(w, session);
  w.key("library_change");
  w.null();
  w.end_object();
  return {};
}

Result<std::string> LibraryCache::bootstrap_json(const AppSettings& settings) {
  std::string out;
  json::JsonWriter w(out);
  TAMBER_TRY_STATUS(write_bootstrap(w, settings));
  return out;
}

Result<BootstrapPayload> LibraryCache::bootstrap_payload(AppSettings settings) {
  BootstrapPayload payload;
  payload.settings = std::move(settings);
  std::lock_guard lock(mutex_);
  TAMBER_TRY_STATUS(refresh_locked());
  payload.library.tracks.assign(tracks_.begin(), tracks_.end());
  payload.library.track_count = track_count_;
  payload.library.album_count = albums_.size();
  payload.library.artist_count = artists_.size();
  TAMBER_ASSIGN_OR_RETURN(payload.playlists, load_playlists_locked());
  TAMBER_ASSIGN_OR_RETURN(payload.playback_session, load_playback_session(db_path_));
  return payload;
}

}  // namespace tamber::db
