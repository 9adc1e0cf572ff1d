// Writes a bootstrap payload of 100,000 tracks and reads it back.
#include <benchmark/benchmark.h>

#include <string>

#include "shared/model/model.h"

namespace {

// Fills a payload with rows computed from the index alone, so every run handles the same data.
// Both benchmarks take that one payload: the first times turning it into text, the second makes
// the text once before its loop and times only parsing it.
tamber::BootstrapPayload big_payload(std::size_t n) {
  tamber::BootstrapPayload p;
  p.settings.library_roots = {"/home/user/Music"};
  p.library.tracks.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    tamber::Track t;
    t.id = std::to_string(i + 1);
    // The title's index keeps each path unique while folders repeat: i = 2345 gives Artist 345,
    // Album 345, file number 6. As 500 divides 2000, an album number always falls under the same
    // artist.
    t.path = "/home/user/Music/Artist " + std::to_string(i % 500) + "/Album " + std::to_string(i % 2000) +
             "/" + std::to_string(i % 20 + 1) + " Track title number " + std::to_string(i) + ".flac";
    t.title = "Track title number " + std::to_string(i);
    t.artist = "Artist " + std::to_string(i % 500);
    t.album = "Album " + std::to_string(i % 2000);
    t.album_artist = t.artist;
    t.duration_seconds = 180 + i % 240;
    t.format = "FLAC";
    t.sample_rate = 44100;
    t.bit_depth = 16;
    t.disc_number = 1;
    t.track_number = static_cast<std::int64_t>(i % 20 + 1);
    t.bpm = static_cast<std::int64_t>(90 + i % 80);
    t.genre = "Electronic";
    t.primary_genre = "Electronic";
    t.source_tags = {"cd"};
    t.year = static_cast<std::int64_t>(1970 + i % 50);
    t.added_at = "2024-03-01 12:00:00";
    t.play_count = static_cast<std::int64_t>(i % 17);
    if (i % 3 == 0) t.last_played_at = "2024-04-01 08:30:00";
    t.is_favorite = i % 11 == 0;
    // Ratings run 0, 5, 4, 3, 2, 1 for i = 0, 5, 10, 15, 20, 25, then repeat; the other rows keep
    // the field's default.
    if (i % 5 == 0) t.rating = static_cast<std::int64_t>(i % 6);
    p.library.tracks.push_back(std::move(t));
  }
  // The two fixed counts below match the moduli above, so they hold only for n of at least 2000.
  p.library.track_count = n;
  p.library.album_count = 2000;
  p.library.artist_count = 500;
  return p;
}

// Built on the first call, which both benchmarks make ahead of their timed loop.
const tamber::BootstrapPayload& payload() {
  static const tamber::BootstrapPayload p = big_payload(100000);
  return p;
}

void BM_WriteBootstrap100k(benchmark::State& state) {
  const auto& p = payload();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = tamber::serialize_bootstrap_payload(p);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // The payload is constant, so the last pass's size stands for each pass.
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteBootstrap100k)->Unit(benchmark::kMillisecond);

void BM_ReadBootstrap100k(benchmark::State& state) {
  const std::string text = tamber::serialize_bootstrap_payload(payload());
  for (auto _ : state) {
    auto r = tamber::deserialize_bootstrap_payload(text);
    if (!r.ok()) {
      // SkipWithError does not leave the loop itself; the break keeps value() from being reached
      // on a failed result.
      state.SkipWithError(r.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r.value().library.tracks.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadBootstrap100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
