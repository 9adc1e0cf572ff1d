#include "shared/answer_delta.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/model/bootstrap.h"

namespace tamber {
namespace {

// The bytes looked for in the last answer to find a run it shares.
constexpr std::size_t kDeltaAnchor = 256;
// Searches for shared runs per answer: each may read the whole last answer.
constexpr int kMaxRunSearches = 8;

// An answer's byte: a whole text is read in place, one in pieces through them.
char byte_at(std::string_view text, std::size_t at) { return text[at]; }
char byte_at(const AnswerText& text, std::size_t at) { return text.at(at); }

// Within `next`, the character boundary at or before `at`, and at or after it.
template <class Text>
bool continues(const Text& next, std::size_t at) {
  return at < next.size() && (static_cast<unsigned char>(byte_at(next, at)) & 0xC0) == 0x80;
}
template <class Text>
std::size_t boundary_before(const Text& next, std::size_t at) {
  while (at > 0 && continues(next, at)) --at;
  return at;
}
template <class Text>
std::size_t boundary_after(const Text& next, std::size_t at) {
  while (continues(next, at)) ++at;
  return at;
}

// next[at, at + count) is last[from, from + count). Runs are kept in order,
// apart and as positions only: the text between them is copied out once,
// when the ops are made.
struct Run {
  std::size_t at, from, count;
};
using Runs = std::vector<Run>;

// The bytes between runs.
std::size_t literal_of(const Runs& runs) {
  std::size_t literal = 0;
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) literal += runs[i + 1].at - (runs[i].at + runs[i].count);
  return literal;
}

// The bytes both begin and end with, `head` and `tail` of them, cut to
// characters of `next`: the first and the last run (either may be empty).
template <class Text>
Runs edge_runs(const Text& last, const Text& next, std::size_t head, std::size_t tail) {
  head = boundary_before(next, head);
  tail = next.size() - boundary_after(next, next.size() - tail);
  return {{0, 0, head}, {next.size() - tail, last.size() - tail, tail}};
}

// Where in `last` the bytes next[anchor, anchor + kDeltaAnchor) lie: first
// where a neighbouring run's shift would put them (the rest of an answer
// that differs in a few places lines up with one of its runs), else anywhere.
std::size_t found_in(std::string_view last, std::string_view next, std::size_t anchor, const Run& before,
                     const Run& after) {
  const std::string_view probe = next.substr(anchor, kDeltaAnchor);
  for (const Run* near : {&before, &after}) {
    if (near->from + anchor < near->at) continue;
    const std::size_t from = near->from + anchor - near->at;
    if (from + kDeltaAnchor <= last.size() && last.compare(from, kDeltaAnchor, probe) == 0) return from;
  }
  const auto found =
      std::search(last.begin(), last.end(), std::boyer_moore_horspool_searcher(probe.begin(), probe.end()));
  return found == last.end() ? std::string_view::npos : static_cast<std::size_t>(found - last.begin());
}

// How many bytes from a[a_at] and b[b_at] on (before them) are equal, up to
// `most`: compared a block at a time, as an edit's run spans megabytes.
constexpr std::size_t kCompareBlock = 4096;
std::size_t equal_after(std::string_view a, std::size_t a_at, std::string_view b, std::size_t b_at, std::size_t most) {
  std::size_t n = 0;
  while (most - n >= kCompareBlock && std::memcmp(a.data() + a_at + n, b.data() + b_at + n, kCompareBlock) == 0)
    n += kCompareBlock;
  while (n < most && a[a_at + n] == b[b_at + n]) ++n;
  return n;
}
std::size_t equal_before(std::string_view a, std::size_t a_end, std::string_view b, std::size_t b_end,
                         std::size_t most) {
  std::size_t n = 0;
  while (most - n >= kCompareBlock &&
         std::memcmp(a.data() + a_end - n - kCompareBlock, b.data() + b_end - n - kCompareBlock, kCompareBlock) == 0)
    n += kCompareBlock;
  while (n < most && a[a_end - n - 1] == b[b_end - n - 1]) ++n;
  return n;
}

// `runs` with runs of `last` found in the widest gaps between them, grown
// both ways, until no more than kMaxDeltaBytes of text is left between them
// (an answer that wraps the same record differently and has an edit inside
// it differs in several far-apart places), or a few searches found no more.
void fill_gaps(std::string_view last, std::string_view next, Runs& runs) {
  for (int search = 0; search < kMaxRunSearches && literal_of(runs) > kMaxDeltaBytes; ++search) {
    std::size_t widest = 0, width = 0;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
      const std::size_t gap = runs[i + 1].at - (runs[i].at + runs[i].count);
      if (gap > width) widest = i, width = gap;
    }
    if (width <= 2 * kDeltaAnchor) return;
    const std::size_t left = runs[widest].at + runs[widest].count, right = runs[widest + 1].at;
    const std::size_t anchor = left + width / 2 - kDeltaAnchor / 2;
    std::size_t from = found_in(last, next, anchor, runs[widest], runs[widest + 1]);
    if (from == std::string_view::npos) return;
    std::size_t begin = anchor, end = anchor + kDeltaAnchor, last_end = from + kDeltaAnchor;
    const std::size_t before = equal_before(last, from, next, begin, std::min(begin - left, from));
    begin -= before, from -= before;
    const std::size_t after = equal_after(last, last_end, next, end, std::min(right - end, last.size() - last_end));
    end += after, last_end += after;
    // The run is cut to whole characters, so the text around it is too.
    const std::size_t b = boundary_after(next, begin);
    const std::size_t e = boundary_before(next, end);
    if (e <= b) return;
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(widest) + 1, Run{b, from + (b - begin), e - b});
  }
}

// How `next` is made of `last`: the bytes both begin with, those both end
// with, and between them runs of `last` searched for in the whole texts when
// more than a little is left; nullopt when more than kMaxDeltaBytes of text
// would remain. Every run begins and ends on a character of `next`; empty
// runs are dropped.
std::optional<Runs> runs_between(const AnswerText& last, const AnswerText& next) {
  const std::size_t head = common_prefix(last, next);
  const std::size_t tail = common_suffix(last, next, head);
  Runs runs = edge_runs(last, next, head, tail);
  if (literal_of(runs) > kMaxDeltaBytes && literal_of(runs) > 2 * kDeltaAnchor) {
    const std::string whole_last = last.join();
    const std::string whole_next = next.join();
    fill_gaps(whole_last, whole_next, runs);
  }
  if (literal_of(runs) > kMaxDeltaBytes) return std::nullopt;
  std::erase_if(runs, [](const Run& run) { return run.count == 0; });
  return runs;
}

// `runs` with every run of `last` that begins or ends inside its track list
// cut to where a track begins (or the list ends): the page then takes whole
// tracks of the last answer for each run. The bytes cut off become text.
Runs in_whole_tracks(const Runs& runs, const AnswerText& last, const TrackList& list) {
  Runs out;
  const auto inside = [&](std::size_t p) { return p > list.start && p < list.end; };
  for (const Run& run : runs) {
    std::size_t begin = run.from, end = run.from + run.count;
    if (inside(begin) && !last.starts_with_at(begin, answer_markers::kTrackStart)) {
      const std::size_t track = last.find(answer_markers::kTrackStart, begin, list.end);
      begin = track == std::string::npos ? list.end : track;
    }
    if (inside(end) && !last.starts_with_at(end, answer_markers::kTrackStart)) {
      const std::size_t track = last.rfind(answer_markers::kTrackStart, list.start, end);
      end = track == std::string::npos ? list.start : track;
    }
    if (end > begin) out.push_back({run.at + (begin - run.from), begin, end - begin});
  }
  return out;
}

// The ops that make `next` of `runs`: each run as [from, count] and the text
// between runs, which the page reads as strings, so it must be valid UTF-8.
std::optional<AnswerDelta> ops_of(const Runs& runs, const AnswerText& next) {
  AnswerDelta ops = AnswerDelta::array();
  std::size_t written = 0;
  const auto text = [&](std::size_t to) {
    if (to <= written) return true;
    std::string piece = next.substr(written, to - written);
    if (!g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr)) return false;
    ops.push_back(std::move(piece));
    return true;
  };
  for (const Run& run : runs) {
    if (!text(run.at)) return std::nullopt;
    ops.push_back({run.from, run.count});
    written = run.at + run.count;
  }
  if (!text(next.size())) return std::nullopt;
  return ops;
}

}  // namespace

std::optional<TrackList> track_list_of(const AnswerText& text) {
  using namespace answer_markers;
  const std::size_t key = text.find(kTrackListStart, 0, kTrackListStartWithin);
  if (key == std::string::npos) return std::nullopt;
  const std::size_t start = key + kTrackListStart.size();
  const std::size_t end = text.rfind(kTrackListEnd, start, text.size());
  if (end == std::string::npos) return std::nullopt;
  return TrackList{start, end};
}

std::optional<AnswerDelta> answer_delta(const AnswerText& last, const std::optional<TrackList>& last_tracks,
                                        const AnswerText& next) {
  std::optional<Runs> runs = runs_between(last, next);
  if (!runs) return std::nullopt;
  if (last_tracks) runs = in_whole_tracks(*runs, last, *last_tracks);
  return ops_of(*runs, next);
}

}  // namespace tamber
