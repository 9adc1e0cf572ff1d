#include "db/source_tags.h"

#include <nlohmann/json.hpp>

#include "shared/json/json_writer.h"

namespace tamber::db {

std::string source_tags_to_json(const std::vector<std::string>& tags) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_array();
  for (const auto& tag : tags) w.string(tag);
  w.end_array();
  return out;
}

std::vector<std::string> parse_source_tags_json(std::string_view text) {
  // nlohmann skips a leading byte-order mark; the stored form allows only JSON
  // white space around the array.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return {};
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return {};
  std::vector<std::string> tags;
  tags.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return {};
    tags.push_back(element.get<std::string>());
  }
  return tags;
}

}  // namespace tamber::db
