#include "shared/answer_delta.h"

#include <glib.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/model/bootstrap.h"

namespace tamber {
namespace {

// The bytes looked for in the last answer to find a run it shares.
constexpr std::size_t kDeltaAnchor = 256;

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

// How `next` is made of `last`: the bytes both begin with, those both end
// with, and between them one more run found around the middle of what is
// left (an answer that wraps the same record differently); nullopt when more
// than a little text remains. `head` and `tail`: how many bytes both begin
// and end with. Every run begins and ends on a character of `next`.
template <class Text>
std::optional<Runs> runs_between(const Text& last, const Text& next, std::size_t head, std::size_t tail) {
  head = boundary_before(next, head);
  tail = next.size() - boundary_after(next, next.size() - tail);
  Runs runs;
  if (head > 0) runs.push_back({0, 0, head});
  std::size_t left = head;
  std::size_t right = next.size() - tail;
  std::size_t literal = right - left;
  if (literal > kMaxDeltaBytes && literal > 2 * kDeltaAnchor) {
    // Searched only in a whole text: runs_between(AnswerText) joins its
    // answers for this.
    if constexpr (std::is_same_v<Text, std::string_view>) {
      // A run of `last` that holds the middle of what is left, grown both ways.
      const std::size_t anchor = left + literal / 2 - kDeltaAnchor / 2;
      const std::string_view probe = next.substr(anchor, kDeltaAnchor);
      const auto found = std::search(last.begin(), last.end(),
                                     std::boyer_moore_horspool_searcher(probe.begin(), probe.end()));
      if (found != last.end()) {
        std::size_t from = static_cast<std::size_t>(found - last.begin());
        std::size_t begin = anchor, end = anchor + kDeltaAnchor, last_end = from + kDeltaAnchor;
        while (begin > left && from > 0 && last[from - 1] == next[begin - 1]) --begin, --from;
        while (end < right && last_end < last.size() && last[last_end] == next[end]) ++end, ++last_end;
        // The run is cut to whole characters, so the text around it is too.
        const std::size_t b = boundary_after(next, begin);
        const std::size_t e = boundary_before(next, end);
        if (e > b) {
          runs.push_back({b, from + (b - begin), e - b});
          literal = (b - left) + (right - e);
        }
      }
    } else {
      return std::nullopt;
    }
  }
  if (literal > kMaxDeltaBytes) return std::nullopt;
  if (tail > 0) runs.push_back({right, last.size() - tail, tail});
  return runs;
}

// The runs of answers in pieces. Changes far apart are searched for a shared
// run in the whole texts.
std::optional<Runs> runs_between(const AnswerText& last, const AnswerText& next) {
  const std::size_t head = common_prefix(last, next);
  const std::size_t tail = common_suffix(last, next, head);
  const std::size_t literal = boundary_after(next, next.size() - tail) - boundary_before(next, head);
  if (literal > kMaxDeltaBytes && literal > 2 * kDeltaAnchor) {
    const std::string whole_last = last.join();
    const std::string whole_next = next.join();
    return runs_between(std::string_view(whole_last), std::string_view(whole_next), head, tail);
  }
  return runs_between(last, next, head, tail);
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
