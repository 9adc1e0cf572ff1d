#pragma once
// Reading the outside services' JSON replies, where any member may be missing
// or of another type than documented.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamber::album_metadata {

// The member of an object, or null for a missing key or a non-object.
inline const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

// The member's text, or nullptr when it is missing or not a string.
inline const std::string* text_member(const nlohmann::json& value, const char* key) {
  const nlohmann::json& m = member(value, key);
  return m.is_string() ? &m.get_ref<const std::string&>() : nullptr;
}

// What follows the last "/" of an address (all of it without one).
inline std::string last_segment(const std::string& resource) {
  std::size_t slash = resource.rfind('/');
  return slash == std::string::npos ? resource : resource.substr(slash + 1);
}

// The url resource of the first relation of `type` that has one.
template <class Relations>
const std::string* relation_resource(const Relations& relations, std::string_view type) {
  for (const nlohmann::json& relation : relations) {
    const std::string* t = text_member(relation, "type");
    if (t == nullptr || *t != type) continue;
    if (const std::string* resource = text_member(member(relation, "url"), "resource")) return resource;
  }
  return nullptr;
}

}  // namespace tamber::album_metadata
