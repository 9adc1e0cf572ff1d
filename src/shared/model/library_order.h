#pragma once
// The library's one order: album artist, album, disc number, track number,
// title, path; texts by their UTF-8 bytes (as SQLite's binary collation
// compares them). The library query's ORDER BY (db/library_query.cpp) names
// the same keys with their overrides, and db::LibraryCache keeps its rows in
// this order; a scan's result (library/folder_scan.h) takes the artist for
// the first key, as its records carry no album artist yet, and puts a
// missing value before every present one.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamber {

// The keys of one record, in the order's order. Text and Number are the
// caller's views of them: plain (a missing one already '' or 0), optional
// (missing first), or a type of the caller's with an order_compare of its
// own found beside it.
template <class Text, class Number>
struct LibraryOrderKeys {
  Text album_artist;
  Text album;
  Number disc;
  Number track;
  std::string_view title;
  std::string_view path;
};

// -1, 0 or 1.
inline int order_compare(std::string_view a, std::string_view b) {
  // char_traits<char> compares as unsigned char: byte order of the UTF-8 form.
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
inline int order_compare(std::int64_t a, std::int64_t b) { return a < b ? -1 : b < a ? 1 : 0; }
template <class T>
int order_compare(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  return order_compare(*a, *b);
}

template <class Text, class Number>
int compare_library_order(const LibraryOrderKeys<Text, Number>& a, const LibraryOrderKeys<Text, Number>& b) {
  if (int c = order_compare(a.album_artist, b.album_artist)) return c;
  if (int c = order_compare(a.album, b.album)) return c;
  if (int c = order_compare(a.disc, b.disc)) return c;
  if (int c = order_compare(a.track, b.track)) return c;
  if (int c = order_compare(a.title, b.title)) return c;
  return order_compare(a.path, b.path);
}

}  // namespace tamber
