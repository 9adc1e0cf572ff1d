#pragma once
// Services pointed at one fake server on loopback, with the real HTTP client
// and a pause that only records how long it was asked to wait.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "album_metadata/metadata_http.h"
#include "support/fake_http_server.h"

namespace tamber::album_metadata::testing {

struct RecordedSleeps {
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> waits;

  std::vector<std::chrono::milliseconds> taken() {
    std::lock_guard lock(mutex);
    return waits;
  }
};

inline MetadataServices services_for(const tamber::testing::FakeHttpServer& server,
                                     std::shared_ptr<RecordedSleeps> sleeps = std::make_shared<RecordedSleeps>()) {
  MetadataServices services = MetadataServices::standard();
  services.endpoints.musicbrainz = server.url();
  services.endpoints.wikidata = server.url() + "/wikidata";
  services.endpoints.wikipedia = server.url() + "/wikipedia";
  services.endpoints.commons = "https://commons.example";
  services.sleep = [sleeps](std::chrono::milliseconds wait) {
    std::lock_guard lock(sleeps->mutex);
    sleeps->waits.push_back(wait);
  };
  return services;
}

}  // namespace tamber::album_metadata::testing
