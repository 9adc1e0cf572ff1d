#pragma once
// Readers of the plain argument kinds of a command call (string, optional
// string, string list, index, integer, optional integer, number, boolean).
// Each gives the value or an error whose message is the whole rejection text:
// "invalid args `<key>` for command `<command>`: <reason>".
//
// Records and enumerations (AppSettings, PlaybackSession, RepeatMode, ...) are
// read by the model's *_from_command readers, which follow the same rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/model/command_args.h"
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

}  // namespace tamber::app
