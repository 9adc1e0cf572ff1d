#pragma once
// Errors are values: every fallible operation returns Result<T>, which holds the
// value or an Error. An Error is a chain of messages, outermost first; its
// display text (what the interface shows unchanged) is the outermost message.

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tamber {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Wraps this error under an outer message: "Unable to open library database"
  // over "unable to open database file".
  [[nodiscard]] Error context(std::string outer) const& {
    Error e = *this;
    e.chain_.insert(e.chain_.begin(), std::move(outer));
    return e;
  }
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }

  // The text shown to the user: the outermost message.
  const std::string& message() const { return chain_.front(); }
  // The innermost message (what actually failed underneath).
  const std::string& root_cause() const { return chain_.back(); }
  const std::vector<std::string>& chain() const { return chain_; }
  // "outer: inner: innermost", for diagnostics on standard error.
  std::string full_text() const {
    std::string out;
    for (const auto& m : chain_) {
      if (!out.empty()) out += ": ";
      out += m;
    }
    return out;
  }

  friend bool operator==(const Error& a, const Error& b) { return a.chain_ == b.chain_; }

 private:
  std::vector<std::string> chain_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  // A value of a type that converts to T (a text becoming an answer).
  template <class U>
    requires(!std::is_same_v<std::decay_t<U>, T> && !std::is_same_v<std::decay_t<U>, Error> &&
             !std::is_same_v<std::decay_t<U>, Result> && std::is_convertible_v<U &&, T>)
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT
  // A result of a type the value converts to.
  template <class U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U &&, T>)
  Result(Result<U>&& other)  // NOLINT: implicit as the value's conversion is
      : v_(other.ok() ? std::variant<T, Error>(std::in_place_index<0>, std::move(other).value())
                      : std::variant<T, Error>(std::in_place_index<1>, std::move(other).error())) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { assert(!ok()); return std::get<1>(v_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  // Adds an outer message to a failure; passes a success through.
  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::move(outer));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}  // NOLINT

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { assert(!ok()); return *e_; }
  Error&& error() && { assert(!ok()); return std::move(*e_); }
  Result context(std::string outer) && {
    if (ok()) return {};
    return std::move(*e_).context(std::move(outer));
  }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace tamber

// Early return of a failed Result from a function that returns a Result.
#define TAMBER_TRY_STATUS(expr)                          \
  do {                                                   \
    auto tamber_try_r_ = (expr);                         \
    if (!tamber_try_r_.ok()) return std::move(tamber_try_r_).error(); \
  } while (0)

#define TAMBER_CONCAT_INNER(a, b) a##b
#define TAMBER_CONCAT(a, b) TAMBER_CONCAT_INNER(a, b)
#define TAMBER_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return std::move(tmp).error();      \
  lhs = std::move(tmp).value()
// TAMBER_ASSIGN_OR_RETURN(auto x, compute()); returns the error on failure.
#define TAMBER_ASSIGN_OR_RETURN(lhs, expr) \
  TAMBER_ASSIGN_OR_RETURN_IMPL(TAMBER_CONCAT(tamber_r_, __LINE__), lhs, expr)
