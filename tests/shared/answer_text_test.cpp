#include "shared/answer_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tamber {
namespace {

// An answer made of own text and runs of one shared block, in the order
// given: a part starting with '@' is the block's bytes [from, to) as
// "@from:to", anything else is own text.
AnswerText made_of(const std::shared_ptr<const std::string>& block, const std::vector<std::string>& parts) {
  AnswerText out;
  for (const auto& part : parts) {
    if (!part.empty() && part[0] == '@') {
      const std::size_t colon = part.find(':');
      const std::size_t from = std::stoul(part.substr(1, colon - 1));
      const std::size_t to = std::stoul(part.substr(colon + 1));
      out.splice(std::string_view(*block).substr(from, to - from), block);
    } else {
      out.own() += part;
    }
  }
  return out;
}

std::size_t flat_prefix(const std::string& a, const std::string& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
                                  a.begin());
}
std::size_t flat_suffix(const std::string& a, const std::string& b, std::size_t prefix) {
  const std::size_t limit = std::min(a.size(), b.size()) - prefix;
  return static_cast<std::size_t>(
      std::mismatch(a.rbegin(), a.rbegin() + static_cast<std::ptrdiff_t>(limit), b.rbegin()).first - a.rbegin());
}

// Answers in pieces read as the text they join to, and two of them compare
// as their joined texts do, whether their runs lie at the same place of the
// block, at another place with the same bytes, or in own text.
TEST(AnswerText, PiecesReadAndCompareAsTheirJoinedText) {
  auto block = std::make_shared<const std::string>("[row0],[row1],[row2],[row3],[row1],");
  struct Case {
    const char* name;
    std::vector<std::string> a, b;
  };
  const std::vector<Case> cases = {
      {"the same runs", {"{head", "@0:20", "tail}"}, {"{head", "@0:20", "tail}"}},
      {"an own row between runs", {"{h", "@0:13", "@14:27", "}"}, {"{h", "@0:13", ",[ROW2],", "@21:27", "}"}},
      {"the same bytes from elsewhere", {"{", "@7:13", "}"}, {"{", "@28:34", "}"}},
      {"own text against a run", {"{[row0],[row1]}"}, {"{", "@0:13", "}"}},
      {"a longer one", {"{", "@0:27", "}"}, {"{", "@0:27", ",x}"}},
      {"only own text", {"{a}"}, {"{b}"}},
      {"empty against a run", {""}, {"@0:6"}},
      {"a run ending where the other's own text begins", {"@0:6", "ab", "@6:13"}, {"@0:8", "b", "@6:13"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AnswerText a = made_of(block, c.a), b = made_of(block, c.b);
    std::string flat_a, flat_b;
    for (const auto& part : c.a) flat_a += part[0] == '@' ? made_of(block, {part}).join() : part;
    for (const auto& part : c.b) flat_b += part[0] == '@' ? made_of(block, {part}).join() : part;
    EXPECT_EQ(a.join(), flat_a);
    EXPECT_EQ(a.size(), flat_a.size());
    EXPECT_TRUE(a == flat_a);
    EXPECT_FALSE(a == flat_a + "x");
    for (std::size_t from = 0; from <= flat_a.size(); ++from) {
      EXPECT_EQ(a.substr(from, 5), flat_a.substr(from, 5)) << from;
      if (from < flat_a.size()) {
        EXPECT_EQ(a.at(from), flat_a[from]) << from;
      }
    }
    const std::size_t prefix = flat_prefix(flat_a, flat_b);
    EXPECT_EQ(common_prefix(a, b), prefix);
    EXPECT_EQ(common_suffix(a, b, prefix), flat_suffix(flat_a, flat_b, prefix));
    EXPECT_EQ(common_prefix(b, a), prefix);
  }
}

// Searches find what the joined text holds, across pieces and across the
// windows they read, within the bounds given.
TEST(AnswerText, SearchesFindWhatTheJoinedTextHolds) {
  std::string rows(200'000, 'x');
  const std::string pattern = R"({"id":)";
  // Across the first window's end, across the pieces' seam, and within one.
  for (const std::size_t at : {std::size_t{10}, std::size_t{65'533}, std::size_t{99'998}, std::size_t{131'070}})
    rows.replace(at, pattern.size(), pattern);
  auto block = std::make_shared<const std::string>(rows);
  const AnswerText text = made_of(block, {"@0:100000", "@100000:200000"});
  const std::string flat = text.join();
  for (const std::size_t from : {std::size_t{0}, std::size_t{11}, std::size_t{65'533}, std::size_t{65'534},
                                 std::size_t{100'000}, std::size_t{199'999}}) {
    SCOPED_TRACE(from);
    for (const std::size_t to : {std::size_t{65'538}, std::size_t{65'539}, std::size_t{200'000}}) {
      const std::size_t expected = flat.substr(0, to).find(pattern, from);
      EXPECT_EQ(text.find(pattern, from, to), expected) << to;
    }
    for (const std::size_t down_to : {std::size_t{0}, std::size_t{11}, std::size_t{99'998}}) {
      std::size_t expected = flat.rfind(pattern, from);
      if (expected != std::string::npos && expected < down_to) expected = std::string::npos;
      EXPECT_EQ(text.rfind(pattern, down_to, from), expected) << down_to;
    }
    EXPECT_EQ(text.starts_with_at(from, pattern), flat.compare(from, pattern.size(), pattern) == 0);
  }
  EXPECT_EQ(text.find("y", 0, flat.size()), std::string::npos);
  EXPECT_FALSE(text.starts_with_at(flat.size(), "x"));
}

// A spliced run keeps its block alive after the block's owner let it go.
TEST(AnswerText, RunsKeepTheirBlock) {
  auto block = std::make_shared<const std::string>("0123456789");
  AnswerText a = made_of(block, {"<", "@2:5", "@5:8", ">"});
  std::weak_ptr<const std::string> watch = block;
  block.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(a.holders().size(), 1u);
  EXPECT_EQ(a.join(), "<234567>");
  EXPECT_EQ(a.pieces(), (std::vector<std::string_view>{"<", "234", "567", ">"}));
  a = AnswerText("plain");
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(a.pieced());
  EXPECT_EQ(std::move(a).join(), "plain");
}

}  // namespace
}  // namespace tamber
