// What telling a large answer against the last one costs the window's loop
// (answer_delta, run for every large answer) at 100,000 tracks: the first
// edit against the start-up answer, which wraps the state and so differs at
// both ends, and a later edit (the first undone) against the one before,
// whose kept rows lie at the same place in memory. The rows are spliced in as the kept library
// splices its packed rows. The reference, measured in the same run: writing
// the answer whole into a memory file, as the window posts one that goes whole.
//
//   answer_delta_bench [tracks] [runs]

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "shared/answer_delta.h"
#include "shared/answer_text.h"

namespace {

using namespace tamber;

std::string track(std::size_t i, bool favourite) {
  const std::string n = std::to_string(i);
  return R"({"id":")" + n + R"(","path":"/music/Artist )" + std::to_string(i / 120) + "/Album " +
         std::to_string(i / 12) + "/" + n + R"(.flac","album_id":null,"relative_path":null,"title":"Song )" + n +
         R"(","artist":"Artist )" + std::to_string(i / 120) + R"(","album":"Album )" + std::to_string(i / 12) +
         R"(","album_artist":null,"duration_seconds":241.5,"format":"flac","sample_rate":44100,"bit_depth":16,)"
         R"("disc_number":1,"track_number":)" +
         std::to_string(i % 12 + 1) +
         R"(,"bpm":null,"bpm_overridden":false,"genre":"Rock","primary_genre":null,"source_tags":["vinyl"],)"
         R"("is_vinyl_rip":true,"year":1999,"added_at":"2026-01-01 10:00:00","play_count":3,)"
         R"("last_played_at":null,"is_favorite":)" +
         (favourite ? "true" : "false") + R"(,"rating":null})";
}

constexpr std::string_view kHead = R"({"settings":{"theme":"dark"},"library":{"tracks":[)";
constexpr std::string_view kTail =
    R"(],"track_count":100000,"album_count":8334,"artist_count":834},"playlists":[],)"
    R"("playback_session":{"queue":[]},"library_change":null})";

// The rows' text, each row's start, and the answers made of them.
struct Rows {
  std::shared_ptr<const std::string> text;
  std::vector<std::size_t> starts;
};

// The answer with row `edited` (if any) written anew, the rest spliced.
AnswerText answer_of(const Rows& rows, std::size_t edited, bool wrapped) {
  AnswerText out;
  if (wrapped) out.own() += R"({"bootstrap":)";
  out.own() += kHead;
  const std::string_view all(*rows.text);
  const std::size_t cut = edited < rows.starts.size() ? rows.starts[edited] : all.size();
  out.splice(all.substr(0, cut), rows.text);
  if (cut < all.size()) {
    const std::size_t next = edited + 1 < rows.starts.size() ? rows.starts[edited + 1] : all.size();
    out.own() += track(edited, true);
    if (next < all.size()) out.own() += ',';
    out.splice(all.substr(next), rows.text);
  }
  out.own() += kTail;
  if (wrapped) out.own() += R"(,"startup_notice":null,"offline_mode":false})";
  return out;
}

double best_ms(int runs, const std::function<void()>& step) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    step();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t tracks = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  auto text = std::make_shared<std::string>();
  Rows rows;
  for (std::size_t i = 0; i < tracks; ++i) {
    if (i > 0) *text += ',';
    rows.starts.push_back(text->size());
    *text += track(i, false);
  }
  rows.text = text;
  const AnswerText startup = answer_of(rows, tracks, true);
  const AnswerText first = answer_of(rows, tracks / 3, false);
  const AnswerText later = answer_of(rows, tracks, false);

  std::size_t told = 0;
  const auto tell = [&](const AnswerText& last, const AnswerText& next) {
    const auto ops = answer_delta(last, track_list_of(last), next);
    told = ops ? ops->dump().size() : 0;
  };
  const double first_ms = best_ms(runs, [&] { tell(startup, first); });
  const std::size_t first_told = told;
  const double later_ms = best_ms(runs, [&] { tell(first, later); });
  const std::size_t later_told = told;
  const double whole_ms = best_ms(runs, [&] {
    const int fd = memfd_create("answer", MFD_CLOEXEC);
    first.for_each_piece([&](std::string_view piece) {
      for (std::size_t at = 0; at < piece.size();) {
        const ssize_t n = write(fd, piece.data() + at, piece.size() - at);
        if (n <= 0) std::abort();
        at += static_cast<std::size_t>(n);
      }
    });
    close(fd);
  });
  std::printf("%zu tracks, answer %.1f MB; best of %d\n", tracks, first.size() / 1048576.0, runs);
  std::printf("  first edit against the start-up answer: %.1f ms, told in %zu bytes (0: goes whole)\n", first_ms,
              first_told);
  std::printf("  later edit against the one before: %.3f ms, told in %zu bytes\n", later_ms, later_told);
  std::printf("  reference, the answer written whole into a memory file: %.1f ms\n", whole_ms);
  return 0;
}
