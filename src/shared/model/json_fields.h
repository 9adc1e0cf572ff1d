/*
 * Each helper writes exactly one JSON value, so it can directly follow a key; an empty optional
 * still yields null, which keeps the key from standing without a value.
 */
#pragma once
// Field helpers shared by the model's writers (internal to src/shared/model).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/json/json_writer.h"
#include "shared/model/enums.h"

namespace tamber::model_detail {

inline void write_opt(json::JsonWriter& w, const std::optional<std::string>& v) {
  if (v) w.string(*v); else w.null();
}
template <class Int>
inline void write_opt_int(json::JsonWriter& w, const std::optional<Int>& v) {
  if (!v) { w.null(); return; }
  // The type's signedness picks the writer: a uint64_t above the int64_t maximum would turn
  // negative if it were cast to the signed form.
  if constexpr (std::is_signed_v<Int>) w.integer(static_cast<std::int64_t>(*v));
  else w.integer(static_cast<std::uint64_t>(*v));
}
inline void write_opt_f64(json::JsonWriter& w, const std::optional<double>& v) {
  if (v) w.f64(*v); else w.null();
}
inline void write_strings(json::JsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}
template <class E>
inline void write_enum(json::JsonWriter& w, E value) {
  w.string(to_text(value));
}

}  // namespace tamber::model_detail
