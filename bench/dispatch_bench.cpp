// A command's table lookup and argument reading, for the calls the page sends
// most often while a track plays. No state is registered, so a handler that
// needs it stops right after its arguments are read: what is measured is the
// table and the readers, not the bodies.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "app/invocation.h"
#include "bench_host.h"

namespace {

using namespace tamber;

void run_command(benchmark::State& state, const char* name, const char* body) {
  bench::BenchHost host;
  const CommandArgs args(nlohmann::json::parse(body));
  const app::CommandEntry* entry = app::find_command(name);
  if (!entry) {
    std::cerr << name << " is no command\n";
    std::abort();
  }
  for (auto _ : state) {
    entry = app::find_command(name);
    auto outcome = entry->run(app::Invocation(entry->name, args, host));
    benchmark::DoNotOptimize(outcome);
  }
}

void BM_UpdateNowPlayingPlayback(benchmark::State& state) {
  run_command(state, "update_now_playing_playback",
              R"({"playback":{"durationSeconds":241.5,"elapsedSeconds":63.25,"playing":true}})");
}
void BM_SeekPlayback(benchmark::State& state) {
  run_command(state, "seek_playback", R"({"positionSeconds":63.25})");
}
void BM_SetTrackRating(benchmark::State& state) {
  run_command(state, "set_track_rating", R"({"path":"/home/user/Music/Artist/Album/01 Title.flac","rating":4})");
}
void BM_SaveAlbumGenre(benchmark::State& state) {
  run_command(state, "save_album_genre",
              R"({"album":"Album","albumArtist":"Artist","trackPaths":["/m/a/1.flac","/m/a/2.flac","/m/a/3.flac"],)"
              R"("genre":"Electronic","mode":"tamber_only"})");
}

BENCHMARK(BM_UpdateNowPlayingPlayback);
BENCHMARK(BM_SeekPlayback);
BENCHMARK(BM_SetTrackRating);
BENCHMARK(BM_SaveAlbumGenre);

}  // namespace

BENCHMARK_MAIN();
