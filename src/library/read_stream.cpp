/*
 * Gives TagLib a read-only stream over a file, with a few cached blocks, and takes the stamps by
 * which a changed file is recognised. The size stamped at opening serves as the stream's end for
 * every later seek and read. readBlock clips a request to that size and passes it to read_at,
 * which copies from blocks or reads the file directly. Both ways use pread with explicit offsets,
 * so position_ alone says where the stream stands.
 */
#include "library/read_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tamber::library {
namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

// The change time moves even when a writer puts the modification time back, and inode with device
// reveals another file put at the same path.
FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.size = static_cast<std::int64_t>(st.st_size);
  s.modified_ns = nanoseconds(st.st_mtim);
  s.changed_ns = nanoseconds(st.st_ctim);
  s.inode = static_cast<std::int64_t>(st.st_ino);
  s.device = static_cast<std::int64_t>(st.st_dev);
  return s;
}

// Reads up to n bytes at `at`; answers the bytes read before the end of the
// file or an error.
std::size_t read_fully(int fd, std::int64_t at, std::size_t n, char* out) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the file, a negative count an error other than an interruption. Both just
    // end the loop, so callers compare the answer with n.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

std::optional<FileStamp> stamp_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

// Flag 0 follows links, as stat does in stamp_file, so both functions stamp a link's target alike.
std::optional<FileStamp> stamp_file_at(int folder_fd, const char* name) {
  struct stat st;
  if (::fstatat(folder_fd, name, &st, 0) != 0) return std::nullopt;
  return stamp_of(st);
}

std::unique_ptr<ReadStream> ReadStream::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  // Taken from the descriptor, so the stamp describes the file that was opened even if the path is
  // replaced meanwhile.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ReadStream>(new ReadStream(fd, path, stamp_of(st)));
}

ReadStream::ReadStream(int fd, std::string path, const FileStamp& stamp)
    : fd_(fd), path_(std::move(path)), stamp_(stamp) {}

ReadStream::~ReadStream() { ::close(fd_); }

// A target before the start is ignored: in a 100-byte file, End with -10 gives 90, and Current
// with -200 then leaves 90. A target past the end is kept, and readBlock answers empty there.
void ReadStream::seek(long offset, Position p) {
  std::int64_t base = 0;
  if (p == Current) base = position_;
  else if (p == End) base = stamp_.size;
  const std::int64_t target = base + offset;
  if (target >= 0) position_ = target;
}

TagLib::ByteVector ReadStream::readBlock(unsigned long length) {
  if (length == 0 || position_ >= stamp_.size) return {};
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), stamp_.size - position_));
  TagLib::ByteVector out(static_cast<unsigned int>(n));
  const std::size_t got = read_at(position_, n, out.data());
  // Fewer bytes arrive when the file shrank after opening or a read failed; the unfilled tail is
  // cut off.
  if (got < n) out.resize(static_cast<unsigned int>(got));
  position_ += static_cast<std::int64_t>(got);
  return out;
}

// Slots are reused in turn, so the pointer holds only until a later call refills its slot. The
// index must lie within the stamped size, or the wanted count would turn negative.
const ReadStream::Block* ReadStream::block(std::int64_t index) {
  for (const Block& b : blocks_) {
    if (b.index == index) return &b;
  }
  Block& b = blocks_[next_slot_];
  next_slot_ = (next_slot_ + 1) % kSlots;
  // A file smaller than a block never needs more than its own size; the
  // bytes are read over, so they are not cleared first.
  if (!b.data) b.data.reset(new char[static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, stamp_.size))]);
  const std::int64_t start = index * static_cast<std::int64_t>(kBlockSize);
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, stamp_.size - start));
  b.bytes = read_fully(fd_, start, wanted, b.data.get());
  // A short read marks the slot -1, which no lookup asks for, so partial data is never served as a
  // cached block.
  b.index = b.bytes == wanted ? index : -1;
  return b.index == index ? &b : nullptr;
}

std::size_t ReadStream::read_at(std::int64_t at, std::size_t n, char* out) {
  // Large reads (whole tags, pictures) go straight to the file.
  if (n > kBlockSize) return read_fully(fd_, at, n, out);
  std::size_t done = 0;
  while (done < n) {
    const std::int64_t here = at + static_cast<std::int64_t>(done);
    const Block* b = block(here / static_cast<std::int64_t>(kBlockSize));
    if (b == nullptr) return done + read_fully(fd_, here, n - done, out + done);
    const auto offset = static_cast<std::size_t>(here % static_cast<std::int64_t>(kBlockSize));
    // Stops at the block's end: were blocks 4096 bytes, 100 bytes at 4050 would take 46 from block
    // 0 and 54 from block 1.
    const std::size_t take = std::min(n - done, b->bytes - offset);
    std::memcpy(out + done, b->data.get() + offset, take);
    done += take;
  }
  return done;
}

}  // namespace tamber::library
