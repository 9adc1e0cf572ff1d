/*
 * Keeps an answer as its own text plus views of bytes that lie elsewhere, and reads, searches and
 * compares it without joining it whole. Reading goes through for_each_piece; substr copies a range
 * out of the pieces, and find, rfind and starts_with_at work on such copies. common_prefix and
 * common_suffix walk two answers' pieces side by side; the suffix takes the prefix's length, so
 * the prefix has to be worked out first.
 */
#include "shared/answer_text.h"

#include <algorithm>
#include <cassert>

namespace tamber {

// An empty run is dropped together with its holder. Otherwise the run is recorded at the present
// length of text_, so text_ may grow afterwards but must not be cut below a recorded place.
void AnswerText::splice(std::string_view bytes, std::shared_ptr<const void> holder) {
  if (bytes.empty()) return;
  splices_.push_back({text_.size(), bytes});
  spliced_bytes_ += bytes.size();
  // Runs of one block come one after another: the holder is kept once.
  if (holder && (holders_.empty() || holders_.back() != holder)) holders_.push_back(std::move(holder));
}

std::vector<std::string_view> AnswerText::pieces() const {
  std::vector<std::string_view> out;
  // Each splice adds at most itself and the own text before it, and own text may follow the last
  // one: 2n + 1.
  out.reserve(splices_.size() * 2 + 1);
  for_each_piece([&](std::string_view p) { out.push_back(p); });
  return out;
}

void AnswerText::append_to(std::string& out) const {
  out.reserve(out.size() + size());
  for_each_piece([&](std::string_view p) { out.append(p); });
}

std::string AnswerText::join() && {
  if (splices_.empty()) return std::move(text_);
  return static_cast<const AnswerText&>(*this).join();
}

std::string AnswerText::join() const& {
  std::string out;
  append_to(out);
  return out;
}

// Clips each piece to the range: with pieces "abc" and "defg", substr(2, 3) takes "c" from the
// first and "de" from the second. A range past the end gives what there is, but from + count must
// not wrap.
std::string AnswerText::substr(std::size_t from, std::size_t count) const {
  std::string out;
  std::size_t at = 0;
  for_each_piece([&](std::string_view p) {
    const std::size_t end = at + p.size();
    if (count > 0 && end > from && at < from + count) {
      const std::size_t begin = from > at ? from - at : 0;
      const std::size_t take = std::min(p.size() - begin, from + count - (at + begin));
      out.append(p.substr(begin, take));
    }
    at = end;
  });
  return out;
}

char AnswerText::at(std::size_t i) const {
  assert(i < size());
  char found = 0;
  std::size_t at = 0;
  for_each_piece([&](std::string_view p) {
    if (i >= at && i < at + p.size()) found = p[i - at];
    at += p.size();
  });
  return found;
}

// Searches read the text a window at a time, each overlapping the one before
// by less than a pattern, so that no piece is joined whole.
constexpr std::size_t kSearchWindow = 1u << 16;

std::size_t AnswerText::find(std::string_view pattern, std::size_t from, std::size_t to) const {
  to = std::min(to, size());
  if (pattern.empty()) return from <= to ? from : std::string::npos;
  for (std::size_t at = from; at + pattern.size() <= to;) {
    // The extra pattern.size() - 1 bytes let a match that begins at the window's last place be
    // seen whole; `at` then moves on by exactly kSearchWindow.
    const std::size_t count = std::min(kSearchWindow + pattern.size() - 1, to - at);
    const std::size_t found = substr(at, count).find(pattern);
    if (found != std::string::npos) return at + found;
    if (at + count >= to) break;
    at += count - (pattern.size() - 1);
  }
  return std::string::npos;
}

std::size_t AnswerText::rfind(std::string_view pattern, std::size_t down_to, std::size_t from) const {
  if (pattern.empty() || pattern.size() > size()) return std::string::npos;
  // The matches that begin at or before `from` end by `end`.
  std::size_t end = std::min(size(), std::min(from, size() - pattern.size()) + pattern.size());
  while (end >= down_to + pattern.size()) {
    const std::size_t begin = end - down_to > kSearchWindow ? end - kSearchWindow : down_to;
    const std::size_t found = substr(begin, end - begin).rfind(pattern);
    if (found != std::string::npos) return begin + found;
    if (begin == down_to) break;
    // Matches beginning at `begin` or later are ruled out, so the next candidate begins at begin -
    // 1 at the latest and ends by this place.
    end = begin + pattern.size() - 1;
  }
  return std::string::npos;
}

bool AnswerText::starts_with_at(std::size_t at, std::string_view pattern) const {
  // at <= size() is tested first so that the subtraction cannot wrap.
  return at <= size() && pattern.size() <= size() - at && substr(at, pattern.size()) == pattern;
}

bool operator==(const AnswerText& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  bool same = true;
  std::size_t at = 0;
  a.for_each_piece([&](std::string_view p) {
    same = same && b.substr(at, p.size()) == p;
    at += p.size();
  });
  return same;
}

namespace {

// Walks two piece lists side by side, `fn(x, y)` on runs of equal length
// (from the front, or from the back when reversed), until it answers false.
template <class Fn>
void walk_together(std::vector<std::string_view> a, std::vector<std::string_view> b, bool from_back, Fn&& fn) {
  // Only the order of the pieces is turned, not their bytes, which is why the back walk cuts from
  // the ends below.
  if (from_back) {
    std::reverse(a.begin(), a.end());
    std::reverse(b.begin(), b.end());
  }
  std::size_t i = 0, j = 0;
  std::string_view x, y;
  for (;;) {
    while (x.empty() && i < a.size()) x = a[i++];
    while (y.empty() && j < b.size()) y = b[j++];
    if (x.empty() || y.empty()) return;
    const std::size_t n = std::min(x.size(), y.size());
    const std::string_view rx = from_back ? x.substr(x.size() - n) : x.substr(0, n);
    const std::string_view ry = from_back ? y.substr(y.size() - n) : y.substr(0, n);
    if (!fn(rx, ry)) return;
    if (from_back) {
      x.remove_suffix(n);
      y.remove_suffix(n);
    } else {
      x.remove_prefix(n);
      y.remove_prefix(n);
    }
  }
}

}  // namespace

std::size_t common_prefix(const AnswerText& a, const AnswerText& b) {
  std::size_t same = 0;
  walk_together(a.pieces(), b.pieces(), false, [&](std::string_view x, std::string_view y) {
    // Both runs have the same length here, so the same start means the same bytes.
    if (x.data() == y.data()) {
      same += x.size();
      return true;
    }
    const auto m = std::mismatch(x.begin(), x.end(), y.begin());
    same += static_cast<std::size_t>(m.first - x.begin());
    return m.first == x.end();
  });
  return same;
}

std::size_t common_suffix(const AnswerText& a, const AnswerText& b, std::size_t prefix) {
  // Without the limit, "aba" against "ababa" would count "aba" as prefix and again as suffix; a
  // prefix of 3 leaves 0 of the shorter text.
  const std::size_t limit = std::min(a.size(), b.size()) - std::min(prefix, std::min(a.size(), b.size()));
  std::size_t same = 0;
  walk_together(a.pieces(), b.pieces(), true, [&](std::string_view x, std::string_view y) {
    if (x.data() == y.data()) {
      same += x.size();
      return same < limit;
    }
    const auto m = std::mismatch(x.rbegin(), x.rend(), y.rbegin());
    same += static_cast<std::size_t>(m.first - x.rbegin());
    return m.first == x.rend() && same < limit;
  });
  // A run is counted whole, so the sum can pass the limit and is cut back here.
  return std::min(same, limit);
}

}  // namespace tamber
