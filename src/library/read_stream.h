#pragma once
// A file opened for reading only, as TagLib's stream (internal to the library
// module). TagLib reads a file in many small pieces around many seeks and asks
// for its length by seeking to the end; through a stdio stream each of those is
// a system call. Here the position and the length live in memory, and reads
// are served from a few cached blocks filled by positional reads, so a small
// file costs one read. The file's stamp comes from the same descriptor, so it
// describes exactly the content that was read.

#include <taglib/tiostream.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tamber::library {

// The identity of one version of a file's content.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::int64_t inode = 0;
  std::int64_t device = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path, following links; none when it cannot be read.
std::optional<FileStamp> stamp_file(const std::string& path);
// The same for the entry `name` of the open folder `folder_fd`: a lookup of
// one name instead of every folder of a path.
std::optional<FileStamp> stamp_file_at(int folder_fd, const char* name);

class ReadStream final : public TagLib::IOStream {
 public:
  // None when the file cannot be opened for reading or its status read.
  static std::unique_ptr<ReadStream> open(const std::string& path);
  ~ReadStream() override;

  // Taken when the file was opened, before any read.
  const FileStamp& stamp() const { return stamp_; }

  TagLib::FileName name() const override { return path_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  // As a stdio stream: a position before the start is refused, one past the
  // end is kept and reads nothing.
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(stamp_.size); }
  void truncate(long) override {}

 private:
  static constexpr std::size_t kBlockSize = 32 * 1024;
  static constexpr std::size_t kSlots = 4;
  struct Block {
    std::int64_t index = -1;  // which block of the file it holds; -1 when empty
    std::size_t bytes = 0;    // fewer than kBlockSize at the end of the file
    std::unique_ptr<char[]> data;
  };

  ReadStream(int fd, std::string path, const FileStamp& stamp);
  // The cached block, read on first use; none when the read fails.
  const Block* block(std::int64_t index);
  // Copies [at, at + n) of the file to out; answers the bytes copied.
  std::size_t read_at(std::int64_t at, std::size_t n, char* out);

  int fd_;
  std::string path_;
  FileStamp stamp_;
  std::int64_t position_ = 0;
  std::array<Block, kSlots> blocks_;
  std::size_t next_slot_ = 0;
};

}  // namespace tamber::library
