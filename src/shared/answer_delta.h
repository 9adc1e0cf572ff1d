#pragma once
// A large answer told against the last one, as the window hands it to the
// page (ui/src/native/answerText.ts, WindowAnswers): runs of the last one's
// bytes as [from, count] and the text between them. Runs that begin or end
// inside the last answer's track list do so only where a track begins, so
// the page takes whole tracks of its last answer for each run and parses
// only the text between them.

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

#include "shared/answer_text.h"

namespace tamber {

// The ops: a JSON array of [from, count] runs of the last answer and strings.
using AnswerDelta = nlohmann::json;

// Past this many changed bytes an answer goes whole.
inline constexpr std::size_t kMaxDeltaBytes = std::size_t{1} << 20;

// Where a library answer's track list lies: after its `"tracks":[` (found
// near the start) and before its last `],"track_count":`.
struct TrackList {
  std::size_t start = 0;  // the first track's first byte
  std::size_t end = 0;    // the list's "]"
};
std::optional<TrackList> track_list_of(const AnswerText& text);

// `next` told against `last`, whose track list is `last_tracks` (none for an
// answer that has none): the bytes both begin and end with, and between them
// runs of `last` found in what is left, so that an answer that differs in
// several far-apart places (the start-up answer's wrapping and an edited
// track) is told in a little text too; none when more than kMaxDeltaBytes of
// text would remain, or a text would not be valid UTF-8.
// Runs that lie at the same place in memory in both answers (the kept
// library's rows) are alike unread, so only the bytes around an edit are read.
std::optional<AnswerDelta> answer_delta(const AnswerText& last, const std::optional<TrackList>& last_tracks,
                                        const AnswerText& next);

}  // namespace tamber
