#pragma once
// SavedPlaylist and its optional smart rule SavedPlaylistRule.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/model/command_args.h"
#include "shared/json/json_reader.h"
#include "shared/result.h"

namespace tamber {

// The single alternative of SavedPlaylistRule, tagged "kind": "filtered_library".
struct FilteredLibraryRule {
  std::optional<std::string> search;
  std::optional<std::string> artist;
  std::optional<std::string> genre;
  std::optional<std::string> vibe;
  std::optional<std::int64_t> year_from;
  std::optional<std::int64_t> year_to;

  bool operator==(const FilteredLibraryRule&) const = default;
};

// With one alternative the rule is that alternative; the tag is still written
// and still required on input.
using SavedPlaylistRule = FilteredLibraryRule;

struct SavedPlaylist {
  std::string id;
  std::string name;
  std::vector<std::string> track_paths;
  std::optional<SavedPlaylistRule> rule;
  std::string created_at;
  std::string updated_at;

  bool operator==(const SavedPlaylist&) const = default;
};

// Field table of SavedPlaylist for the record engine (the rule member has its own
// tagged reader), so other records can nest playlists.
const json::Schema<SavedPlaylist>& json_schema(json::Tag<SavedPlaylist>);

// {"kind":"filtered_library","search":..,"artist":..,"genre":..,"vibe":..,"year_from":..,"year_to":..}
// The text of playlist_rules.rule_json and of an exported playlist's ruleJson.
void write_json(json::JsonWriter& w, const SavedPlaylistRule& rule);
void write_json(json::JsonWriter& w, const SavedPlaylist& playlist);
// The same with its track_paths array written by `write_track_paths` (one
// JSON value) instead of from the record: for a writer that keeps a smart
// playlist's paths written between answers.
void write_json(json::JsonWriter& w, const SavedPlaylist& playlist,
                const std::function<void(json::JsonWriter&)>& write_track_paths);
std::string serialize_saved_playlist_rule(const SavedPlaylistRule& rule);
std::string serialize_saved_playlist(const SavedPlaylist& playlist);

// Text readers over a whole document (the stored rule_json text, a playlist).
Result<SavedPlaylistRule> deserialize_saved_playlist_rule(std::string_view text);
Result<SavedPlaylist> deserialize_saved_playlist(std::string_view text);

// The same readers over reply bytes. The text readers already refuse invalid
// UTF-8 ("invalid unicode code point"), so the two kinds of input share them.
inline Result<SavedPlaylistRule> deserialize_saved_playlist_rule_from_slice(std::string_view bytes) {
  return deserialize_saved_playlist_rule(bytes);
}
inline Result<SavedPlaylist> deserialize_saved_playlist_from_slice(std::string_view bytes) {
  return deserialize_saved_playlist(bytes);
}

// The `rule` argument of create_playlist: a missing key or null is no rule; a bad
// value rejects the command with the invalid-args text.
Result<std::optional<SavedPlaylistRule>> saved_playlist_rule_from_command(std::string_view command,
                                                                          std::string_view key,
                                                                          const CommandArgs& args);

}  // namespace tamber
