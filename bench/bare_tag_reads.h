#pragma once
// The reference a scan is measured against: TagLib opening each file and
// reading its title, artist and length, nothing kept, on a few threads taking
// the next file from a shared counter.

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace tamber::bench {

inline std::size_t bare_tag_read(const std::string& file) {
  TagLib::FileRef ref(file.c_str());
  std::size_t sum = 0;
  if (!ref.isNull() && ref.tag() != nullptr) {
    sum += ref.tag()->title().size() + ref.tag()->artist().size();
    if (ref.audioProperties() != nullptr) sum += static_cast<std::size_t>(ref.audioProperties()->lengthInMilliseconds());
  }
  return sum;
}

// Answers a checksum of what was read, so that the reads are not dropped.
inline std::size_t bare_tag_reads(const std::vector<std::string>& files, unsigned threads) {
  std::atomic<std::size_t> next{0}, sum{0};
  std::vector<std::thread> running;
  for (unsigned t = 0; t < threads; ++t)
    running.emplace_back([&] {
      for (std::size_t i = next++; i < files.size(); i = next++) sum += bare_tag_read(files[i]);
    });
  for (auto& t : running) t.join();
  return sum;
}

}  // namespace tamber::bench
