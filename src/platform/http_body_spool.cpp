/*
 * Collects a reply body chunk by chunk, in memory while it is small and in an unnamed temporary
 * file once it grows, then encodes it as a data URL. spool_body hooks a SpooledBody to a request,
 * so the transfer feeds append until the body ends or an error stops it. Afterwards
 * spooled_data_url pulls the bytes back through read, which hides where they were kept.
 */
#include "platform/http_body_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "shared/base64.h"
#include "shared/memory_budget.h"

namespace tamber::http {

namespace {

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// A file without a name: nothing is left behind, whatever ends the process.
Result<int> anonymous_file() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Reached when O_TMPFILE fails, for example on a filesystem without it. mkstemp writes the
  // chosen name into this string, and the unlink then needs that name.
  std::string name = (dir / "tamber-body-XXXXXX").string();
  fd = ::mkstemp(name.data());
  if (fd < 0) return Error(fmt::format("unable to create a temporary file for a reply body: {}", system_text(errno)));
  ::unlink(name.c_str());
  return fd;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(fmt::format("unable to write a reply body to its temporary file: {}", system_text(errno)));
    }
    // write may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

}  // namespace

SpooledBody::SpooledBody(std::size_t cap, std::size_t memory_limit) : cap_(cap), memory_limit_(memory_limit) {}

SpooledBody::~SpooledBody() {
  if (fd_ >= 0) ::close(fd_);
}

Status SpooledBody::append(std::string_view chunk) {
  if (size_ + chunk.size() > cap_) return Error(fmt::format("reply body is larger than {} bytes", cap_));
  size_ += chunk.size();
  // Strictly below the limit: with a limit of 10 and 6 bytes held, a chunk of 4 already moves the
  // body to the file.
  if (fd_ < 0 && memory_.size() + chunk.size() < memory_limit_) {
    memory_.append(chunk);
    return ok_status();
  }
  if (fd_ < 0) {
    TAMBER_ASSIGN_OR_RETURN(fd_, anonymous_file());
    // The bytes held so far go first, to keep the body in order; the swap then frees their memory,
    // which clear() need not do.
    TAMBER_TRY_STATUS(write_all(fd_, memory_));
    std::string().swap(memory_);
  }
  return write_all(fd_, chunk);
}

Status SpooledBody::read(const std::function<void(std::string_view)>& piece) const {
  if (fd_ < 0) {
    piece(memory_);
    return ok_status();
  }
  std::string buffer(256 * 1024, '\0');
  // pread leaves the descriptor's own position alone, so the body can be read more than once.
  off_t offset = 0;
  std::size_t left = size_;
  while (left > 0) {
    const ssize_t n = ::pread(fd_, buffer.data(), std::min(buffer.size(), left), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return Error(fmt::format("unable to read a reply body from its temporary file: {}",
                               n < 0 ? system_text(errno) : std::string("file ended early")));
    piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    offset += n;
    left -= static_cast<std::size_t>(n);
  }
  return ok_status();
}

void spool_body(Request& request, SpooledBody& spool) {
  // The sink holds a reference: `spool` must outlive every send of `request`.
  request.body_sink = [&spool](std::string_view chunk) { return spool.append(chunk); };
}

Result<std::string> spooled_data_url(std::string_view content_type, const SpooledBody& body) {
  // The data URL, the answer text around it and a cache file's decoded bytes.
  if (body.size() >= kSpoolThreshold) keep_until_answered(large_body_budget().reserve(3 * body.size()));
  std::string url;
  url.reserve(5 + content_type.size() + 8 + base64_length(body.size()));
  url = "data:";
  url.append(content_type);
  url += ";base64,";
  Base64Appender encoder(url);
  TAMBER_TRY_STATUS(body.read([&encoder](std::string_view piece) { encoder.append(piece); }));
  encoder.finish();
  return url;
}

}  // namespace tamber::http
