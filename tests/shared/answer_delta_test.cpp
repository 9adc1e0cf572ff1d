#include "shared/answer_delta.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shared/model/bootstrap.h"

namespace tamber {
namespace {

// A library answer of the writer's form with these tracks' titles.
std::string library_answer(const std::vector<std::string>& titles, const std::string& change = "1") {
  std::string out = R"({"settings":{},"library":{"tracks":[)";
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"id":"/m/)" + std::to_string(i) + R"(.flac","title":")" + titles[i] + R"("})";
  }
  out += R"(],"track_count":)" + std::to_string(titles.size()) + R"(},"library_change":)" + change + "}";
  return out;
}

// The answer the page builds of `last` and the ops, and whether every run
// that begins or ends inside `last`'s track list does so where a track does.
struct Rebuilt {
  std::string text;
  bool whole_tracks = true;
};
Rebuilt rebuilt_of(const std::string& last, const AnswerDelta& ops) {
  const auto list = track_list_of(AnswerText(last));
  Rebuilt out;
  const auto at_track = [&](std::size_t p) {
    return !list || p <= list->start || p >= list->end ||
           last.compare(p, answer_markers::kTrackStart.size(), answer_markers::kTrackStart) == 0;
  };
  for (const auto& op : ops) {
    if (op.is_string()) {
      out.text += op.get<std::string>();
      continue;
    }
    const auto from = op[0].get<std::size_t>(), count = op[1].get<std::size_t>();
    out.whole_tracks = out.whole_tracks && at_track(from) && at_track(from + count);
    out.text += last.substr(from, count);
  }
  return out;
}

std::optional<AnswerDelta> told_against(const std::string& last, const std::string& next) {
  const AnswerText before(last);
  return answer_delta(before, track_list_of(before), AnswerText(next));
}

std::size_t run_count(const AnswerDelta& ops) {
  std::size_t n = 0;
  for (const auto& op : ops) n += op.is_array() ? 1 : 0;
  return n;
}

// Edits are told as runs of the last answer around text that holds whole
// tracks, and the page's rebuilt answer is the new one byte for byte.
TEST(AnswerDelta, EditsAreToldInWholeTracksAndRebuildTheAnswer) {
  const std::vector<std::string> titles{"One", "Two", "Caf\xC3\xA9", "Four", "Five"};
  struct Case {
    const char* what;
    std::string next;
  };
  std::vector<std::string> retitled = titles;
  retitled[2] = "Caf\xC3\xA8";  // the change lies inside a character
  std::vector<std::string> added = titles;
  added.insert(added.begin() + 1, "New");
  const std::vector<Case> cases{
      {"a title inside a character", library_answer(retitled)},
      {"a track added", library_answer(added)},
      {"only the change stamp", library_answer(titles, "2")},
      {"the same answer", library_answer(titles)},
      {"a title in the first track", library_answer({"Uno", "Two", "Caf\xC3\xA9", "Four", "Five"})},
  };
  const std::string last = library_answer(titles);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ops = told_against(last, c.next);
    ASSERT_TRUE(ops.has_value());
    const Rebuilt page = rebuilt_of(last, *ops);
    EXPECT_EQ(page.text, c.next);
    EXPECT_TRUE(page.whole_tracks);
    EXPECT_GE(run_count(*ops), 1u);
    for (const auto& op : *ops) {
      if (op.is_array()) {
        EXPECT_GT(op[1].get<std::size_t>(), 0u);
      }
    }
  }
}

// What the page could not read as text, and a change past the bound, go
// whole; an answer with no track list is told in runs at any character.
TEST(AnswerDelta, TextThatIsNoUtf8OrTooLargeGoesWhole) {
  const std::string last = library_answer({"One", "Two", "Three"});
  EXPECT_FALSE(told_against(last, library_answer({"One", "T\xFFo", "Three"})).has_value());

  const std::string big(kMaxDeltaBytes + 1, 'x');
  EXPECT_FALSE(told_against(last, library_answer({"One", big, "Three"})).has_value());

  const std::string plain_last = R"({"albums":["A","B\u00e9","C"],"n":3})";
  const std::string plain_next = R"({"albums":["A","Bé","C"],"n":3})";
  const auto ops = told_against(plain_last, plain_next);
  ASSERT_TRUE(ops.has_value());
  EXPECT_EQ(rebuilt_of(plain_last, *ops).text, plain_next);
  EXPECT_EQ(run_count(*ops), 2u);
}

// Changes far apart, with more than the bound between them, are told as
// runs of the last answer found between them: an edit at either end, and the
// first edit after start-up, whose answer differs from the start-up answer's
// wrapping at both ends as well as in the edited track.
TEST(AnswerDelta, ChangesFarApartShareTheRunsBetweenThem) {
  std::vector<std::string> titles;
  for (std::size_t bytes = 0; bytes <= 3 * kMaxDeltaBytes; bytes += 32) titles.push_back("title " + std::to_string(titles.size()));
  const std::string answer = library_answer(titles);
  std::vector<std::string> ends = titles;
  ends.front() = "first";
  ends.back() = "last";
  std::vector<std::string> third = titles;
  third[titles.size() / 3] = "edited";
  struct Case {
    const char* what;
    std::string last, next;
  };
  const std::vector<Case> cases{
      {"the first and the last track", answer, library_answer(ends)},
      {"a track a third in, after start-up",
       R"({"bootstrap":)" + answer + R"(,"startup_notice":null,"offline_mode":false})", library_answer(third, "2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ops = told_against(c.last, c.next);
    ASSERT_TRUE(ops.has_value());
    const Rebuilt page = rebuilt_of(c.last, *ops);
    EXPECT_EQ(page.text, c.next);
    EXPECT_TRUE(page.whole_tracks);
    std::size_t text = 0;
    for (const auto& op : *ops)
      if (op.is_string()) text += op.get<std::string>().size();
    EXPECT_LT(text, 1024u);
  }
}

}  // namespace
}  // namespace tamber
