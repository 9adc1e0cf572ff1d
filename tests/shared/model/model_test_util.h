#pragma once
// Outcome texts for table-driven reader tests.

#include <regex>
#include <string>

#include "shared/result.h"

namespace tamber::model_test {

// "ok", or the error's display text.
template <class R>
std::string outcome(const R& r) {
  return r.ok() ? std::string("ok") : r.error().message();
}

// A text reader's message without its " at line L column C" suffix; the
// suffix must be there.
inline std::string strip_position(const std::string& message) {
  static const std::regex suffix(" at line [0-9]+ column [0-9]+$");
  if (message == "ok") return message;
  if (!std::regex_search(message, suffix)) return "NO POSITION: " + message;
  return std::regex_replace(message, suffix, "");
}

template <class R>
std::string text_outcome(const R& r) {
  return strip_position(outcome(r));
}

}  // namespace tamber::model_test
