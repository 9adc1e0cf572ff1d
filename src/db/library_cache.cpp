#include "db/library_cache.h"

#include <algorithm>
#include <cstring>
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
#include "shared/model/library_order.h"

namespace tamber::db {

namespace {

constexpr int kArtistKeyColumn = 25;
// Rows whose sort key changed are moved one by one up to this many; more
// re-sort the whole list.
constexpr std::size_t kMovesBeforeResort = 32;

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

// Where `text` starts in a row's JSON as the value after `key`, written as
// it is (nothing escaped or replaced); 0 when it is not, or too far in for
// a row to say.
std::uint16_t verbatim_at(std::string_view json, std::string_view key, std::string_view text, std::size_t from = 0) {
  const std::size_t k = json.find(key, from);
  if (k == std::string_view::npos) return 0;
  const std::size_t at = k + key.size();
  if (at > 0xFFFF || json.size() - at <= text.size() || json.compare(at, text.size(), text) != 0 ||
      json[at + text.size()] != '"')
    return 0;
  thread_local std::string written;
  written.clear();
  json::append_json_string(written, text);
  if (std::string_view(written).substr(1, written.size() - 2) != text) return 0;
  return static_cast<std::uint16_t>(at);
}

// Where a row's JSON holds its path and title as they are: the keys come in
// the record's order, "path" second and "title" later, and no text value
// can hold a key's quotes unescaped.
std::pair<std::uint16_t, std::uint16_t> texts_in_json(std::string_view json, const Track& track) {
  const std::uint16_t path = verbatim_at(json, ",\"path\":\"", track.path);
  const std::uint16_t title = verbatim_at(json, ",\"title\":\"", track.title, path + track.path.size());
  return {path, title};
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

LibraryCache::LibraryCache(std::filesystem::path db_path) : db_path_(std::move(db_path)) { strings_.emplace_back(); }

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
  // Only edits probe, and a failed probe costs no more than a full read at the
  // next answer. Waiting here would make an edit wait out another process's
  // lock twice: once here and once more for its own write.
  TAMBER_TRY_STATUS(kept_->set_busy_timeout(0));
  auto version = query_count(*kept_, "PRAGMA data_version");
  TAMBER_TRY_STATUS(kept_->set_busy_timeout(kBusyTimeoutMs));
  return version;
}

void LibraryCache::clear_locked() {
  loaded_ = false;
  dirty_ = true;
  pending_declared_ = false;
  pending_paths_.clear();
  pending_albums_.clear();
  pending_playlists_ = false;
  orphans_in_ = OrphanScope::all;
  std::vector<std::uint32_t>().swap(index_);
  rows_.clear();
  rows_.shrink_to_fit();
  texts_.clear();
  texts_.shrink_to_fit();
  unused_text_bytes_ = 0;
  string_ids_.clear();
  strings_.clear();
  strings_.emplace_back();
  std::vector<std::string>().swap(own_json_);
  packed_ = std::make_shared<const PackedRows>();
  json_bytes_ = 0;
  own_json_bytes_ = 0;
  albums_.clear();
  artists_.clear();
  rules_.clear();
  track_count_ = 0;
}

std::uint32_t LibraryCache::intern(std::string_view text) {
  if (auto at = string_ids_.find(text); at != string_ids_.end()) return at->second;
  const auto id = static_cast<std::uint32_t>(strings_.size());
  string_ids_.emplace(strings_.emplace_back(text), id);
  return id;
}

LibraryCache::KeptRow LibraryCache::make_row(const Track& track, std::string_view artist_key) {
  KeptRow row;
  row.artist_key = intern(artist_key);
  row.album = intern(track.album);
  row.artist = intern(track.artist);
  row.genre = intern(track.genre);
  row.primary_genre = intern(track.primary_genre);
  row.album_identity = intern(album_identity(track));
  row.disc = track.disc_number.value_or(0);
  row.number = track.track_number.value_or(0);
  row.has_year = track.year.has_value();
  row.year = track.year.value_or(0);
  row.has_bpm = track.bpm.has_value();
  row.bpm = track.bpm.value_or(0);
  return row;
}

void LibraryCache::keep_texts(KeptRow& row, const Track& track, std::uint16_t path_in_json,
                              std::uint16_t title_in_json) {
  auto add_text = [this](std::string_view t) {
    const std::uint64_t at = texts_.size();
    texts_.insert(texts_.end(), t.begin(), t.end());
    return at;
  };
  row.path_length = static_cast<std::uint32_t>(track.path.size());
  row.title_length = static_cast<std::uint32_t>(track.title.size());
  row.path_in_json = path_in_json;
  row.title_in_json = title_in_json;
  if (!path_in_json) row.path_at = add_text(track.path);
  if (!title_in_json) row.title_at = add_text(track.title);
}

void LibraryCache::drop_texts(const KeptRow& row) {
  if (!row.path_in_json) unused_text_bytes_ += row.path_length;
  if (!row.title_in_json) unused_text_bytes_ += row.title_length;
}

std::optional<std::size_t> LibraryCache::find_row(std::string_view path) const {
  if (index_.empty()) return std::nullopt;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>{}(path) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = index_[slot];
    if (entry == 0) return std::nullopt;
    if (path_of(rows_[entry - 1]) == path) return entry - 1;
  }
}

namespace {

// A kept text in the order's keys: equal ids are equal texts, unread.
struct KeptText {
  std::uint32_t id;
  std::string_view text;
  friend int order_compare(const KeptText& a, const KeptText& b) {
    return a.id == b.id ? 0 : tamber::order_compare(a.text, b.text);
  }
};

}  // namespace

int LibraryCache::compare_rows(const KeptRow& a, const KeptRow& b) const {
  using Keys = LibraryOrderKeys<KeptText, std::int64_t>;
  const auto keys = [this](const KeptRow& r) {
    return Keys{{r.artist_key, text(r.artist_key)}, {r.album, text(r.album)}, r.disc, r.number, title_of(r),
                path_of(r)};
  };
  return compare_library_order(keys(a), keys(b));
}

RuleFields LibraryCache::rule_fields(const KeptRow& row) const {
  RuleFields f;
  f.title = title_of(row);
  f.artist = optional_text(row.artist);
  f.album = optional_text(row.album);
  f.genre = optional_text(row.genre);
  f.primary_genre = optional_text(row.primary_genre);
  if (row.has_year) f.year = row.year;
  if (row.has_bpm) f.bpm = row.bpm;
  return f;
}

void LibraryCache::count_row(const KeptRow& row, int delta) {
  auto bump = [delta](std::unordered_map<std::uint32_t, std::uint64_t>& counts, std::uint32_t key) {
    if (delta > 0) {
      ++counts[key];
      return;
    }
    auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0) counts.erase(it);
  };
  if (row.album_identity) bump(albums_, row.album_identity);
  if (row.artist && !text(row.artist).empty()) bump(artists_, row.artist);
}

LibraryCache::KeptRule& LibraryCache::selection_locked(const SavedPlaylistRule& rule) {
  // Which rows a rule selects is kept per rule; an edit in place updates
  // the rows it touched, anything else forgets it.
  KeptRule& known = rules_[serialize_saved_playlist_rule(rule)];
  if (!known.complete) {
    known.rule = rule;
    RuleMatcher matcher(rule);
    known.selected.assign(rows_.size(), 0);
    for (std::size_t i = 0; i < rows_.size(); ++i) known.selected[i] = matcher.selects(rule_fields(rows_[i])) ? 1 : 0;
    known.complete = true;
    known.paths_json.reset();
  }
  return known;
}

const std::shared_ptr<const std::string>& LibraryCache::rule_paths_json_locked(const SavedPlaylistRule& rule) {
  KeptRule& known = selection_locked(rule);
  if (!known.paths_json) {
    auto text = std::make_shared<std::string>();
    json::JsonWriter w(*text);
    w.begin_array();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (known.selected[i]) w.string(path_of(rows_[i]));
    }
    w.end_array();
    known.paths_json = std::move(text);
  }
  return known.paths_json;
}

KeptLibrary LibraryCache::kept_library_locked(bool rule_paths) {
  KeptLibrary kept;
  kept.orphans_in = orphans_in_;
  kept.is_library_track = [this](std::string_view path) { return find_row(path).has_value(); };
  if (rule_paths) {
    kept.select = [this](const SavedPlaylistRule& rule) {
      const KeptRule& known = selection_locked(rule);
      std::vector<std::string> paths;
      for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (known.selected[i]) paths.emplace_back(path_of(rows_[i]));
      }
      return paths;
    };
  }
  return kept;
}

void LibraryCache::pack_rows_locked() {
  std::size_t total = 0;
  for (const auto& r : rows_) total += row_json(r).size();
  // Each row followed by a comma, as the answer's array has them.
  auto packed = std::make_shared<PackedRows>();
  packed->reserve(total + rows_.size());
  for (auto& r : rows_) {
    const std::string_view json = row_json(r);
    const std::size_t at = packed->size();
    packed->insert(packed->end(), json.begin(), json.end());
    packed->push_back(',');
    r.json_at = at;
    r.json_length = static_cast<std::uint32_t>(json.size());
    r.own_json = false;
  }
  // Every row reads from the new copy before the strings and the old copy go.
  packed_ = std::move(packed);
  std::vector<std::string>().swap(own_json_);
  json_bytes_ = total;
  own_json_bytes_ = 0;
  if (unused_text_bytes_ > texts_.size() / 8) {
    platform::LargeVector<char> texts;
    texts.reserve(texts_.size() - unused_text_bytes_);
    for (auto& r : rows_) {
      if (!r.path_in_json) {
        const std::string_view path = path_of(r);
        r.path_at = texts.size();
        texts.insert(texts.end(), path.begin(), path.end());
      }
      if (!r.title_in_json) {
        const std::string_view title = title_of(r);
        r.title_at = texts.size();
        texts.insert(texts.end(), title.begin(), title.end());
      }
    }
    texts_ = std::move(texts);
    unused_text_bytes_ = 0;
  }
  // The rows' strings were most of the allocator's pages.
  platform::return_free_memory();
}

Result<PlaylistList> LibraryCache::load_playlists_locked(bool rule_paths) {
  TAMBER_ASSIGN_OR_RETURN(auto playlists, load_playlists(*kept_, kept_library_locked(rule_paths)));
  // No row names a missing track now, until rows change.
  orphans_in_ = OrphanScope::none;
  return playlists;
}

void LibraryCache::rebuild_index_locked() {
  // At most half full, so that probes stay short.
  std::size_t slots = 16;
  while (slots < rows_.size() * 2) slots *= 2;
  index_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    std::size_t slot = std::hash<std::string_view>{}(path_of(rows_[i])) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(i + 1);
  }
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
  const std::size_t n = rows_.size();
  auto before = [this](const KeptRow& a, const KeptRow& b) { return compare_rows(a, b) < 0; };
  // A scan adds tracks folder by folder: often they are in order already.
  bool in_order = true;
  for (std::size_t i = 1; i < n && in_order; ++i) in_order = !before(rows_[i], rows_[i - 1]);
  if (in_order) return;
  std::sort(rows_.begin(), rows_.end(), before);
}

Status LibraryCache::read_all_locked(Connection& db, bool sort_here) {
  clear_locked();
  platform::return_free_memory();

  TAMBER_ASSIGN_OR_RETURN(const std::int64_t expected, query_count(db, "SELECT COUNT(*) FROM tracks"));
  TAMBER_ASSIGN_OR_RETURN(auto stmt,
                          db.query(sort_here ? unordered_keyed_library_track_query() : keyed_library_track_query()));
  const auto reserve = static_cast<std::size_t>(std::max<std::int64_t>(expected, 0));
  // The whole records live only while the rows' JSON is written.
  struct Fresh {
    Track track;
    std::string artist_key;
    // Where its JSON holds the path and the title, found by the writer.
    std::pair<std::uint16_t, std::uint16_t> texts_at;
    bool written = false;
  };
  platform::LargeVector<Fresh> fresh;
  fresh.reserve(reserve);
  rows_.reserve(reserve);
  own_json_.resize(reserve);
  albums_.reserve(reserve / 8 + 16);
  artists_.reserve(reserve / 8 + 16);

  // Each row's JSON depends on that row alone; the kept rows and the counts
  // are made in order by one thread. Records stay in place while the
  // helpers run: the vector never grows past what was reserved.
  auto write_block = [this, &fresh](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      own_json_[i] = track_json(fresh[i].track);
      fresh[i].texts_at = texts_in_json(own_json_[i], fresh[i].track);
      fresh[i].written = true;
    }
  };
  auto in_order = [this, &fresh](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      KeptRow& row = rows_.emplace_back(make_row(fresh[i].track, fresh[i].artist_key));
      row.own_json = true;
      row.json_at = i;
      count_row(row, +1);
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
    if (pipeline && fresh.size() == reserve) pipeline->finish();  // more rows than counted
    const Row row = stmt.row();
    Fresh& f = fresh.emplace_back();
    if (auto st = read_track_row(row, f.track); !st.ok()) return failed(std::move(st).error());
    auto key = row.get<std::string>(kArtistKeyColumn);
    if (!key.ok()) return failed(std::move(key).error());
    f.artist_key = std::move(key).value();
    if (pipeline && fresh.size() % kPublishEvery == 0) pipeline->publish(fresh.size());
  }
  std::size_t ordered = 0;
  if (pipeline) {
    pipeline->publish(fresh.size());
    pipeline->finish();
    ordered = pipeline->ordered();
  }
  // What the helpers did not get to (none were started, or rows came past
  // the count).
  own_json_.resize(fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i)
    if (!fresh[i].written) write_block(i, i + 1);
  in_order(ordered, fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    keep_texts(rows_[i], fresh[i].track, fresh[i].texts_at.first, fresh[i].texts_at.second);
  }
  platform::LargeVector<Fresh>().swap(fresh);

  if (sort_here) sort_rows_locked();
  pack_rows_locked();
  rebuild_index_locked();

  auto count = query_count(db, "SELECT COUNT(*) FROM tracks");
  if (!count.ok()) return failed(std::move(count).error());
  track_count_ = static_cast<std::uint64_t>(*count);
  return {};
}

Result<bool> LibraryCache::reread_touched_locked(Connection& db) {
  std::unordered_set<std::string> targets = pending_paths_;
  for (const auto& [album, artist_key] : pending_albums_) {
    for (const auto& r : rows_) {
      if (text(r.album) == album && text(r.artist_key) == artist_key) targets.emplace(path_of(r));
    }
  }
  if (targets.empty()) return true;

  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.prepare(keyed_library_track_query("t.path = ?1")));
  std::vector<std::size_t> moved;
  for (const auto& path : targets) {
    TAMBER_TRY_STATUS(stmt.reset());
    TAMBER_TRY_STATUS(stmt.bind_all(path));
    TAMBER_ASSIGN_OR_RETURN(const bool found, stmt.step());
    const auto at = find_row(path);
    if (!found) {
      if (at) return false;  // the track vanished
      // Rows the edit wrote for this path name no library track.
      orphans_in_ = OrphanScope::all;
      continue;
    }
    if (!at) return false;  // a new track
    const std::size_t i = *at;
    const Row row = stmt.row();
    Track fresh;
    TAMBER_TRY_STATUS(read_track_row(row, fresh));
    TAMBER_ASSIGN_OR_RETURN(std::string key, row.get<std::string>(kArtistKeyColumn));
    // The old row's texts may lie in its JSON: the new JSON takes a slot of
    // its own, and the old one goes once the rows are compared.
    std::string json = track_json(fresh);
    const auto [path_in_json, title_in_json] = texts_in_json(json, fresh);
    KeptRow kept = make_row(fresh, key);
    kept.own_json = true;
    kept.json_at = own_json_.size();
    own_json_.push_back(std::move(json));
    keep_texts(kept, fresh, path_in_json, title_in_json);
    const bool same_place = compare_rows(kept, rows_[i]) == 0;
    count_row(rows_[i], -1);
    json_bytes_ = json_bytes_ - row_json(rows_[i]).size() + row_json(kept).size();
    own_json_bytes_ += row_json(kept).size();
    if (rows_[i].own_json) {
      own_json_bytes_ -= own_json_[rows_[i].json_at].size();
      std::string().swap(own_json_[rows_[i].json_at]);
    }
    drop_texts(rows_[i]);
    rows_[i] = kept;
    count_row(rows_[i], +1);
    for (auto& [rule_text, known] : rules_) {
      if (!known.complete) continue;
      const char selected = RuleMatcher(known.rule).selects(rule_fields(rows_[i])) ? 1 : 0;
      if (selected == known.selected[i]) continue;
      known.selected[i] = selected;
      known.paths_json.reset();
    }
    if (!same_place) moved.push_back(i);
  }
  // Rows written again are packed once they are an eighth of the whole.
  if (own_json_bytes_ > json_bytes_ / 8) pack_rows_locked();
  if (moved.empty()) return true;
  rules_.clear();

  if (moved.size() <= kMovesBeforeResort) {
    // Take each moved row out and put it back where the order wants it.
    std::vector<KeptRow> taken;
    std::sort(moved.begin(), moved.end(), std::greater<>());
    for (std::size_t i : moved) {
      taken.push_back(rows_[i]);
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (const auto& row : taken) {
      const auto at = std::lower_bound(rows_.begin(), rows_.end(), row,
                                       [this](const KeptRow& a, const KeptRow& b) { return compare_rows(a, b) < 0; });
      rows_.insert(at, row);
    }
  } else {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const KeptRow& a, const KeptRow& b) { return compare_rows(a, b) < 0; });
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
  std::size_t bytes = 65536 + json_bytes_ + rows_.size();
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
  TAMBER_ASSIGN_OR_RETURN(auto playlists, load_playlists_locked(/*rule_paths=*/false));
  // Which tracks each smart playlist selects, and their paths' text, are
  // worked out here rather than in the first answer, which the interface
  // waits for (tens of milliseconds at 100,000 tracks).
  for (const auto& p : playlists)
    if (p.rule) rule_paths_json_locked(*p.rule);
  TAMBER_TRY_STATUS(load_playback_session(db_path_));
  return settings;
}

Status LibraryCache::write_bootstrap(json::JsonWriter& w, const AppSettings& settings, AnswerText* pieces) {
  std::lock_guard lock(mutex_);
  TAMBER_TRY_STATUS(refresh_locked());
  TAMBER_ASSIGN_OR_RETURN(auto playlists, load_playlists_locked(/*rule_paths=*/false));
  // The kept connection, opened already, reads it as a fresh one would.
  const PlaybackSession session = load_playback_session(*kept_);
  std::vector<std::shared_ptr<const std::string>> rule_paths;
  std::size_t rule_path_bytes = 0;
  for (const auto& p : playlists) {
    rule_paths.push_back(p.rule ? rule_paths_json_locked(*p.rule) : nullptr);
    if (p.rule) rule_path_bytes += rule_paths.back()->size();
  }

  // Room for the whole answer up front (without the packed rows and the
  // rules' paths when they are spliced in): growing a buffer of tens of
  // megabytes copies it into fresh pages.
  std::string& buffer = w.buffer();
  const std::size_t packed_bytes = json_bytes_ - own_json_bytes_;
  const std::size_t expected =
      buffer.size() + answer_bytes_locked(playlists) + (pieces ? 0 : rule_path_bytes) - (pieces ? packed_bytes : 0);
  if (buffer.capacity() < expected) {
    if (pieces) {
      buffer.reserve(expected);
    } else {
      std::string roomy = platform::take_answer_buffer(expected);
      roomy.append(buffer);
      buffer.swap(roomy);
    }
  }
  // A run of packed rows: spliced into the answer as it lies, or copied.
  const auto run = [&](std::size_t from, std::size_t to) {
    const std::string_view bytes(packed_->data() + from, to - from);
    if (pieces) {
      w.value_spliced();
      pieces->splice(bytes, packed_);
    } else {
      w.raw(bytes);
    }
  };
  // Rows still next to each other in packed_, in the order they were packed
  // in, go out as one run with the commas between them.
  const auto tracks = [&](json::JsonWriter&) {
    std::size_t run_from = 0, run_to = 0;
    bool in_run = false;
    for (const auto& r : rows_) {
      if (!r.own_json && in_run && r.json_at == run_to + 1) {
        run_to = r.json_at + r.json_length;
        continue;
      }
      if (in_run) run(run_from, run_to);
      in_run = !r.own_json;
      if (in_run) {
        run_from = r.json_at;
        run_to = r.json_at + r.json_length;
      } else {
        w.raw(row_json(r));
      }
    }
    if (in_run) run(run_from, run_to);
  };
  const auto each_playlist = [&](json::JsonWriter&) {
    for (std::size_t i = 0; i < playlists.size(); ++i) {
      const std::shared_ptr<const std::string>& paths = rule_paths[i];
      if (!paths) {
        write_json(w, playlists[i]);
        continue;
      }
      write_json(w, playlists[i], [&](json::JsonWriter& out) {
        if (pieces) {
          out.value_spliced();
          pieces->splice(*paths, paths);
        } else {
          out.raw(*paths);
        }
      });
    }
  };
  const std::optional<LibraryChangeState> no_change;  // a local answer has none
  const BootstrapAround around{settings,
                               PasswordForm::include,
                               track_count_,
                               static_cast<std::uint64_t>(albums_.size()),
                               static_cast<std::uint64_t>(artists_.size()),
                               session,
                               no_change};
  write_bootstrap_json(w, around, tracks, each_playlist);
  return {};
}

Result<AnswerText> LibraryCache::bootstrap_answer(const AppSettings& settings) {
  AnswerText out;
  json::JsonWriter w(out.own());
  TAMBER_TRY_STATUS(write_bootstrap(w, settings, &out));
  return out;
}

Result<AnswerText> LibraryCache::startup_answer(const AppSettings& settings) {
  AnswerText out;
  json::JsonWriter w(out.own());
  w.begin_object();
  w.key("bootstrap");
  TAMBER_TRY_STATUS(write_bootstrap(w, settings, &out));
  w.key("startup_notice");
  w.null();
  w.key("offline_mode");
  w.boolean(false);
  w.end_object();
  return out;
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
  // The records are read back from the rows' JSON. A text that was not
  // valid UTF-8 was written with replacement characters: such rows, rare,
  // are read from the file instead, and every path is the kept one.
  std::optional<Statement> by_path;
  payload.library.tracks.reserve(rows_.size());
  for (const auto& r : rows_) {
    const std::string_view json = row_json(r);
    auto track = deserialize_track(json);
    if (!track.ok() || json.find("\xEF\xBF\xBD") != std::string_view::npos) {
      if (!by_path) {
        TAMBER_ASSIGN_OR_RETURN(auto stmt, kept_->prepare(keyed_library_track_query("t.path = ?1")));
        by_path.emplace(std::move(stmt));
      }
      TAMBER_TRY_STATUS(by_path->reset());
      TAMBER_TRY_STATUS(by_path->bind_all(std::string(path_of(r))));
      TAMBER_ASSIGN_OR_RETURN(const bool found, by_path->step());
      // A row another writer removed since keeps what was answered.
      if (found || !track.ok()) {
        if (!found) return Error("Library track changed while read: " + std::string(path_of(r)));
        track = map_track_row(by_path->row());
        if (!track.ok()) return std::move(track).error();
      }
    }
    track->path = path_of(r);
    payload.library.tracks.push_back(std::move(track).value());
  }
  payload.library.track_count = track_count_;
  payload.library.album_count = albums_.size();
  payload.library.artist_count = artists_.size();
  TAMBER_ASSIGN_OR_RETURN(payload.playlists, load_playlists_locked(/*rule_paths=*/true));
  payload.playback_session = load_playback_session(*kept_);
  return payload;
}

}  // namespace tamber::db
