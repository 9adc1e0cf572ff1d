#pragma once
// The text of a command answer, possibly in pieces: bytes of its own, with
// runs of bytes that lie elsewhere (the kept library's packed rows) spliced
// in at places of it. A large library's answer is tens of megabytes of rows
// the library already holds written; a shell sends the pieces as they lie
// instead of copying them into one buffer first.
//
// A spliced run is kept alive by a holder given with it and must never
// change while held: the library hands out only blocks it no longer writes.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tamber {

class AnswerText {
 public:
  AnswerText() = default;
  AnswerText(std::string text) : text_(std::move(text)) {}  // NOLINT: a whole text is an answer

  // The answer's own bytes, written in order; spliced runs stand between
  // them where they were added.
  std::string& own() { return text_; }
  const std::string& own() const { return text_; }

  // Splices `bytes` in at the current end of own(); `holder` keeps them alive.
  void splice(std::string_view bytes, std::shared_ptr<const void> holder);

  std::size_t size() const { return text_.size() + spliced_bytes_; }
  bool empty() const { return size() == 0; }
  bool pieced() const { return !splices_.empty(); }

  // Calls fn(std::string_view) for each piece, in order; empty ones are skipped.
  template <class Fn>
  void for_each_piece(Fn&& fn) const {
    std::size_t own_at = 0;
    for (const auto& s : splices_) {
      if (s.at > own_at) fn(std::string_view(text_).substr(own_at, s.at - own_at));
      if (!s.bytes.empty()) fn(s.bytes);
      own_at = s.at;
    }
    if (text_.size() > own_at) fn(std::string_view(text_).substr(own_at));
  }
  // The pieces as views; stay valid while this answer lives unchanged.
  std::vector<std::string_view> pieces() const;
  // The holders of the spliced runs, so that views of them outlive the answer.
  const std::vector<std::shared_ptr<const void>>& holders() const { return holders_; }

  // The whole text, appended to `out`.
  void append_to(std::string& out) const;
  // The whole text; moves the own bytes out when nothing was spliced.
  std::string join() &&;
  std::string join() const&;

  // The bytes [from, from + count), copied out.
  std::string substr(std::size_t from, std::size_t count) const;
  char at(std::size_t i) const;
  // Where `pattern` first lies within [from, to), or npos.
  std::size_t find(std::string_view pattern, std::size_t from, std::size_t to) const;
  // Where `pattern` last begins within [down_to, from], or npos.
  std::size_t rfind(std::string_view pattern, std::size_t down_to, std::size_t from) const;
  bool starts_with_at(std::size_t at, std::string_view pattern) const;

  friend bool operator==(const AnswerText& a, std::string_view b);

 private:
  struct Splice {
    std::size_t at;  // in text_
    std::string_view bytes;
  };
  std::string text_;
  std::vector<Splice> splices_;
  std::vector<std::shared_ptr<const void>> holders_;
  std::size_t spliced_bytes_ = 0;
};

// The bytes two answers begin with alike, and those they end with alike
// (never overlapping the first). Runs that lie at the same place in memory
// in both are alike without reading them.
std::size_t common_prefix(const AnswerText& a, const AnswerText& b);
std::size_t common_suffix(const AnswerText& a, const AnswerText& b, std::size_t prefix);

}  // namespace tamber
