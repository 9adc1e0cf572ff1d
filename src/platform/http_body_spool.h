#pragma once
// Reply bodies that may be large (covers, photos): read piece by piece into
// memory up to a threshold and into an anonymous temporary file beyond it,
// then turned into a data URL from there under the large-body budget
// (shared/memory_budget.h), so that a reply in flight holds no copy of its
// body in memory and concurrent large replies take turns at encoding.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "shared/result.h"

namespace tamber::http {

// Bodies from this size on go to a temporary file and take a budget hold.
inline constexpr std::size_t kSpoolThreshold = 1 * kMiB;

class SpooledBody {
 public:
  // Over `cap` bytes the body is refused with the client's over-cap text.
  explicit SpooledBody(std::size_t cap, std::size_t memory_limit = kSpoolThreshold);
  ~SpooledBody();
  SpooledBody(const SpooledBody&) = delete;
  SpooledBody& operator=(const SpooledBody&) = delete;

  Status append(std::string_view chunk);
  std::size_t size() const { return size_; }
  bool on_disk() const { return fd_ >= 0; }
  // Hands the whole body to `piece`, in order, in pieces.
  Status read(const std::function<void(std::string_view)>& piece) const;

 private:
  std::size_t cap_;
  std::size_t memory_limit_;
  std::size_t size_ = 0;
  std::string memory_;
  int fd_ = -1;
};

// Sends 2xx bodies of `request` into `spool` instead of Response::body.
void spool_body(Request& request, SpooledBody& spool);

// "data:<content_type>;base64,<body>", exactly as image_data_url makes it. A
// large body first reserves room for the data URL and the answer made from
// it, kept until the command has answered.
Result<std::string> spooled_data_url(std::string_view content_type, const SpooledBody& body);

}  // namespace tamber::http
