#pragma once
// Reading the outside services' JSON replies, where any member may be missing
// or of another type than documented.

#include <string>
#include <string_view>
#include <vector>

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

// The "relations" member as a list: a value of any other type counts as
// empty (an object would otherwise be walked as its members).
inline std::vector<nlohmann::json> relations_member(const nlohmann::json& reply) {
  const nlohmann::json& relations = member(reply, "relations");
  if (!relations.is_array()) return {};
  return {relations.begin(), relations.end()};
}

// The url resource of the first relation of `type` that has one.
inline const std::string* relation_resource(const std::vector<nlohmann::json>& relations, std::string_view type) {
  for (const nlohmann::json& relation : relations) {
    const std::string* t = text_member(relation, "type");
    if (t == nullptr || *t != type) continue;
    if (const std::string* resource = text_member(member(relation, "url"), "resource")) return resource;
  }
  return nullptr;
}

}  // namespace tamber::album_metadata
