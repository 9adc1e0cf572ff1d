#pragma once
// A command's arguments as its row declares them (key, kind, optional), and
// the reader of each kind. Every reader gives the value or an error whose
// message is the whole rejection text:
// "invalid args `<key>` for command `<command>`: <reason>".
//
// The plain kinds (string, string list, index, integer, number, boolean) are
// read here; records and enumerations (AppSettings, PlaybackSession,
// RepeatMode, ...) by the model's *_from_command readers, which follow the
// same rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/model/command_args.h"
#include "shared/model/playlist.h"
#include "shared/result.h"

namespace tamber::app {

// The found part of a reader error: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid args `key` for command `command`: reason"
std::string rejection_text(std::string_view command, std::string_view key, std::string_view reason);

// The value under `key`, or null when the key is missing (a non-object body has
// no keys). A bytes payload is refused for every kind.
Result<const nlohmann::json*> find_argument(std::string_view command, std::string_view key,
                                            const CommandArgs& args);

Result<std::string> read_string(std::string_view command, std::string_view key, const CommandArgs& args);
Result<std::optional<std::string>> read_optional_string(std::string_view command, std::string_view key,
                                                        const CommandArgs& args);
Result<std::vector<std::string>> read_string_list(std::string_view command, std::string_view key,
                                                  const CommandArgs& args);
Result<std::uint64_t> read_index(std::string_view command, std::string_view key, const CommandArgs& args);
Result<std::int64_t> read_integer(std::string_view command, std::string_view key, const CommandArgs& args);
Result<std::optional<std::int64_t>> read_optional_integer(std::string_view command, std::string_view key,
                                                          const CommandArgs& args);
Result<double> read_number(std::string_view command, std::string_view key, const CommandArgs& args);
Result<bool> read_boolean(std::string_view command, std::string_view key, const CommandArgs& args);

// What a key holds. An optional key (string, integer) reads a missing key or
// null as none; a playlist rule is always optional.
enum class ArgKind : std::uint8_t {
  kString,
  kStringList,
  kIndex,
  kInteger,
  kNumber,
  kBoolean,
  kRepeatMode,
  kMetadataEditMode,
  kTrackBpmAdjustment,
  kAppSettings,
  kPlaybackSession,
  kNowPlayingMetadata,
  kNowPlayingPlayback,
  kPlaylistRule,
};

inline constexpr bool kOptional = true;

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool optional = false;
};

// The value type each kind reads to, in the order of ArgKind.
using ArgKindValues =
    std::tuple<std::string, std::vector<std::string>, std::uint64_t, std::int64_t, double, bool, RepeatMode,
               MetadataEditMode, TrackBpmAdjustment, AppSettings, PlaybackSession, NowPlayingMetadata,
               NowPlayingPlayback, SavedPlaylistRule>;
static_assert(std::tuple_size_v<ArgKindValues> == static_cast<std::size_t>(ArgKind::kPlaylistRule) + 1,
              "a value type for every kind");

template <ArgKind K>
using ArgKindValue = std::tuple_element_t<static_cast<std::size_t>(K), ArgKindValues>;

template <ArgKind K, bool Optional>
using ArgValue = std::conditional_t<Optional, std::optional<ArgKindValue<K>>, ArgKindValue<K>>;

// The reader of one declared argument.
template <ArgKind K, bool Optional>
Result<ArgValue<K, Optional>> read_argument(std::string_view command, std::string_view key, const CommandArgs& args) {
  using enum ArgKind;
  if constexpr (Optional) {
    static_assert(K == kString || K == kInteger || K == kPlaylistRule, "no optional reader for this kind");
    if constexpr (K == kString) return read_optional_string(command, key, args);
    if constexpr (K == kInteger) return read_optional_integer(command, key, args);
    if constexpr (K == kPlaylistRule) return saved_playlist_rule_from_command(command, key, args);
  } else {
    static_assert(K != kPlaylistRule, "a playlist rule is optional");
    if constexpr (K == kString) return read_string(command, key, args);
    if constexpr (K == kStringList) return read_string_list(command, key, args);
    if constexpr (K == kIndex) return read_index(command, key, args);
    if constexpr (K == kInteger) return read_integer(command, key, args);
    if constexpr (K == kNumber) return read_number(command, key, args);
    if constexpr (K == kBoolean) return read_boolean(command, key, args);
    if constexpr (K >= kRepeatMode) return record_from_command<ArgKindValue<K>>(command, key, args);
  }
}

}  // namespace tamber::app
