#include "library/scan_cache.h"

#include <taglib/taglib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>

#include "platform/process_info.h"

namespace tamber::library {

namespace {

// Bumped when the layout of this file changes.
constexpr int kLayout = 2;

// The file: this mark, the reader identity, the number of roots, then for
// each root its text and its records (see below), lengths first.
constexpr std::string_view kMark = "TMBSCAN\n";

// Records are only good for the reader that made them.
std::string reader_identity() {
  return fmt::format("{} taglib {}.{}.{} {}", kLayout, TAGLIB_MAJOR_VERSION, TAGLIB_MINOR_VERSION,
                     TAGLIB_PATCH_VERSION, platform::executable_stamp());
}

void warn(const std::filesystem::path& file, std::string_view why) {
  std::fprintf(stderr, "Scan cache %s not used: %.*s\n", file.string().c_str(), static_cast<int>(why.size()),
               why.data());
}

// ---- Records ----
//
// A root's records are one run: for each file its path, its stamp and its
// track, the track as its fields in declaration order (the path excepted: it
// is the record's key). Texts keep their exact bytes. Numbers are in the
// machine's own byte order: the file is only ever read by the build that
// wrote it.

constexpr std::size_t kTrackFields = 26;

// Calls f on every field of the track but its path, in declaration order.
template <class T, class F>
void each_field(T& t, F&& f) {
  f(t.id), f(t.album_id), f(t.relative_path), f(t.title), f(t.artist), f(t.album), f(t.album_artist);
  f(t.duration_seconds), f(t.format), f(t.sample_rate), f(t.bit_depth), f(t.disc_number), f(t.track_number);
  f(t.bpm), f(t.bpm_overridden), f(t.genre), f(t.primary_genre), f(t.source_tags), f(t.is_vinyl_rip);
  f(t.year), f(t.added_at), f(t.play_count), f(t.last_played_at), f(t.is_favorite), f(t.rating);
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  template <class T>
  void operator()(const T& value) {
    if constexpr (is_optional<T>::value) {
      byte(value ? 1 : 0);
      if (value) (*this)(*value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      text(value);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      number(static_cast<std::uint32_t>(value.size()));
      for (const auto& s : value) text(s);
    } else if constexpr (std::is_same_v<T, bool>) {
      byte(value ? 1 : 0);
    } else {
      static_assert(std::is_integral_v<T>);
      number(value);
    }
  }

  template <class N>
  void number(N value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void text(std::string_view s) {
    number(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
  }

 private:
  void byte(unsigned char b) { out_.push_back(static_cast<char>(b)); }
  std::string& out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  bool done() const { return ok_ && in_.empty(); }
  std::size_t remaining() const { return in_.size(); }

  template <class T>
  void operator()(T& value) {
    if constexpr (is_optional<T>::value) {
      unsigned char present = 0;
      if (!byte(present) || present > 1) return;
      if (present == 0) {
        value.reset();
        return;
      }
      value.emplace();
      (*this)(*value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      std::string_view s;
      if (text(s)) value.assign(s);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      std::uint32_t n = 0;
      if (!number(n) || n > in_.size() / sizeof(std::uint32_t)) {
        ok_ = false;
        return;
      }
      value.resize(n);
      for (auto& s : value) (*this)(s);
    } else if constexpr (std::is_same_v<T, bool>) {
      unsigned char b = 0;
      if (!byte(b) || b > 1) ok_ = false;
      value = b == 1;
    } else {
      static_assert(std::is_integral_v<T>);
      number(value);
    }
  }

  template <class N>
  bool number(N& value) {
    if (!ok_ || in_.size() < sizeof value) return ok_ = false;
    std::memcpy(&value, in_.data(), sizeof value);
    in_.remove_prefix(sizeof value);
    return true;
  }
  bool text(std::string_view& s) {
    std::uint32_t n = 0;
    if (!number(n) || in_.size() < n) return ok_ = false;
    s = in_.substr(0, n);
    in_.remove_prefix(n);
    return true;
  }

 private:
  bool byte(unsigned char& b) { return number(b); }
  std::string_view in_;
  bool ok_ = true;
};

void write_record(std::string& out, std::string_view path, const FileStamp& stamp, const Track& track) {
  Writer w(out);
  w.text(path);
  w.number(stamp.size), w.number(stamp.modified_ns), w.number(stamp.changed_ns), w.number(stamp.inode),
      w.number(stamp.device);
  const std::size_t at = out.size();
  w.number(std::uint32_t{0});
  each_field(track, w);
  const auto length = static_cast<std::uint32_t>(out.size() - at - sizeof(std::uint32_t));
  std::memcpy(out.data() + at, &length, sizeof length);
}

// One stored record: its path, stamp and encoded track; false when the bytes
// do not hold one.
bool read_record(Reader& in, std::string_view& path, FileStamp& stamp, std::string_view& track) {
  return in.text(path) && in.number(stamp.size) && in.number(stamp.modified_ns) &&
         in.number(stamp.changed_ns) && in.number(stamp.inode) && in.number(stamp.device) && in.text(track);
}

}  // namespace

ScanCache::ScanCache(std::filesystem::path file) : file_(std::move(file)) {
  // A track record with fields this encoding does not know would come back
  // without them.
  if (tamber::json_schema(json::Tag<Track>{}).fields().size() != kTrackFields) {
    warn(file_, "the track record has fields the cache does not keep");
    usable_ = false;
  }
}

ScanCache::~ScanCache() { wait(); }

void ScanCache::wait() {
  if (writer_.joinable()) writer_.join();
}

void ScanCache::load(const std::string& root) {
  wait();
  records_.clear();
  hashes_.clear();
  slots_.clear();
  other_roots_.clear();
  loaded_.clear();
  if (!usable_ || root.empty()) return;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;  // no cache yet
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::streamoff>(in.tellg());
  if (size <= 0) return;
  in.seekg(0);
  loaded_.reserve(static_cast<std::size_t>(size));
  platform::map_pages_now(loaded_.data(), static_cast<std::size_t>(size));
  loaded_.resize(static_cast<std::size_t>(size));
  if (!in.read(loaded_.data(), size)) {
    warn(file_, "it could not be read");
    loaded_.clear();
    return;
  }
  const std::string_view file = loaded_;
  const bool parsed = [&] {
    if (file.substr(0, kMark.size()) != kMark) return false;
    Reader header(file.substr(kMark.size()));
    std::string_view identity;
    std::uint32_t roots = 0;
    if (!header.text(identity)) return false;
    // Another build's records: as good as none, and replaced at the next store.
    if (identity != reader_identity()) return true;
    if (!header.number(roots)) return false;
    std::string_view mine;
    for (std::uint32_t i = 0; i < roots; ++i) {
      Section section;
      if (!header.text(section.root) || !header.text(section.records)) return false;
      if (section.root == root) {
        mine = section.records;
      } else {
        other_roots_.push_back(section);
      }
    }
    if (!header.done()) return false;
    records_.reserve(mine.size() / 128);
    Reader in(mine);
    while (!in.done()) {
      const std::size_t start = mine.size() - in.remaining();
      Record r;
      if (!read_record(in, r.path, r.stamp, r.track)) return false;
      r.whole = mine.substr(start, mine.size() - in.remaining() - start);
      records_.push_back(r);
    }
    if (records_.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    std::size_t capacity = 16;
    while (capacity < 2 * records_.size()) capacity *= 2;
    slots_.assign(capacity, 0);
    hashes_.resize(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
      hashes_[i] = std::hash<std::string_view>{}(records_[i].path);
      const std::size_t at = find_slot(records_[i].path, hashes_[i]);
      // A path is recorded once per scan: a second record of it is damage.
      if (slots_[at] != 0) return false;
      slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
    return true;
  }();
  if (!parsed) {
    warn(file_, "it is damaged");
    records_.clear();
    hashes_.clear();
    slots_.clear();
    other_roots_.clear();
  }
}

std::size_t ScanCache::find_slot(std::string_view path, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t held = slots_[at];
    if (held == 0 || (hashes_[held - 1] == hash && records_[held - 1].path == path)) return at;
  }
}

std::optional<std::size_t> ScanCache::position(std::string_view path) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t held = slots_[find_slot(path, std::hash<std::string_view>{}(path))];
  if (held == 0) return std::nullopt;
  return held - 1;
}

std::optional<Track> ScanCache::find(std::size_t position, const FileStamp& stamp) const {
  if (position >= records_.size() || !(records_[position].stamp == stamp)) return std::nullopt;
  const Record& r = records_[position];
  Track track;
  Reader in(r.track);
  each_field(track, in);
  if (!in.done()) return std::nullopt;
  track.path.assign(r.path);
  return track;
}

void ScanCache::encode(std::string& out, std::string_view path, const FileStamp& stamp, const Track& track) {
  write_record(out, path, stamp, track);
}

void ScanCache::store(const std::string& root, std::vector<std::string_view> records, std::vector<std::string> held) {
  wait();
  if (!usable_ || root.empty()) return;
  bool unchanged = records.size() == records_.size();
  for (std::size_t i = 0; unchanged && i < records.size(); ++i) unchanged = records[i].data() == records_[i].whole.data();
  if (unchanged) return;

  // Held apart from the thread, whose start may fail; moving the strings'
  // vector leaves their bytes where the views point.
  struct Job {
    std::string root;
    std::vector<std::string_view> records;
    std::vector<std::string> held;
  };
  const auto job = std::make_shared<const Job>(Job{root, std::move(records), std::move(held)});
  try {
    writer_ = std::thread([this, job] { write_file(job->root, job->records); });
  } catch (const std::system_error&) {
    write_file(job->root, job->records);
  }
}

void ScanCache::write_file(const std::string& root, const std::vector<std::string_view>& records) const {
  std::size_t bytes = loaded_.size() + root.size() + 256;
  for (const auto r : records) bytes += r.size();
  std::string out;
  out.reserve(bytes);
  platform::map_pages_now(out.data(), out.capacity());
  out.append(kMark);
  Writer w(out);
  w.text(reader_identity());
  w.number(static_cast<std::uint32_t>(other_roots_.size() + 1));
  for (const auto& section : other_roots_) w.text(section.root), w.text(section.records);
  w.text(root);
  const std::size_t at = out.size();
  w.number(std::uint32_t{0});
  for (const auto r : records) out.append(r);
  const auto length = static_cast<std::uint32_t>(out.size() - at - sizeof(std::uint32_t));
  std::memcpy(out.data() + at, &length, sizeof length);

  // Written beside the file and renamed over it, so that a reader sees the
  // old file or the new one, never a mix.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = file_;
  temporary += fmt::format(".{}-{}.tmp", ::getpid(), counter++);
  std::error_code ec;
  {
    std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
    if (f) f.write(out.data(), static_cast<std::streamsize>(out.size()));
    f.close();
    if (!f) ec = std::make_error_code(std::errc::io_error);
  }
  if (!ec) std::filesystem::rename(temporary, file_, ec);
  if (ec) {
    warn(file_, "it could not be written: " + ec.message());
    std::filesystem::remove(temporary, ec);
  }
}

}  // namespace tamber::library
