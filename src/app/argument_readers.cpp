/*
 * Reads single arguments out of a command's payload and reports a mismatch as an error text that
 * names the command and the key. Each reader first looks the key up, through find_required or
 * find_argument, and then checks the JSON type before it extracts the value, because nlohmann's
 * get throws on a wrong type. Required readers refuse a missing key, while the optional ones take
 * a missing key and a JSON null alike as no value. Refusals get their common prefix from
 * rejection_text.
 */
#include "app/argument_readers.h"

#include <limits>

#include "shared/json/json_writer.h"

namespace tamber::app {

namespace {

using Json = nlohmann::json;

// For a value of the wrong JSON kind, as in "invalid type: null, expected a string".
std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

// For a value of the right kind but outside the range, as in "invalid value: integer `-1`,
// expected u64".
std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected);
}

// Looks the key up and refuses a missing one for the required kinds.
Result<const Json*> find_required(std::string_view command, std::string_view key, const CommandArgs& args) {
  // A JSON null is a found value here, not a missing one; the required readers then refuse it for
  // its type.
  TAMBER_ASSIGN_OR_RETURN(const Json* value, find_argument(command, key, args));
  if (!value)
    return Error(rejection_text(command, key,
                                "command " + std::string(command) + " missing required key " + std::string(key)));
  return value;
}

// Returns a plain Error, so that readers with different Result types can all return it directly.
Error refuse(std::string_view command, std::string_view key, std::string reason) {
  return Error(rejection_text(command, key, reason));
}

Result<std::string> string_of(std::string_view command, std::string_view key, const Json& v) {
  if (!v.is_string()) return refuse(command, key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<std::int64_t> integer_of(std::string_view command, std::string_view key, const Json& v) {
  // Must come before the signed test, which is true for unsigned values too. 9223372036854775808
  // is one above the largest signed value and is refused rather than wrapped to a negative number.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return refuse(command, key, invalid_value(v, "i64"));
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  // Floats end here even when they are whole: 3.0 is refused as a wrong type.
  return refuse(command, key, invalid_type(v, "i64"));
}

}  // namespace

// Names the kind of a value for an error text. Scalars are shown with their value, whereas arrays
// and objects are only named, which keeps their contents out of the message.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + tamber::json::format_f64(value.get<double>()) + "`";
    case Json::value_t::string: {
      std::string out = "string ";
      tamber::json::append_json_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

// With key "path", command "play" and reason "invalid type: null, expected a string" the text is
// "invalid args `path` for command `play`: invalid type: null, expected a string".
std::string rejection_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

// A null pointer means that the key is absent, which is not an error at this level. A pointer that
// is returned refers into `args` and is valid only as long as that payload.
Result<const Json*> find_argument(std::string_view command, std::string_view key, const CommandArgs& args) {
  // Tested before any lookup, so a bytes payload is refused even for optional arguments.
  if (args.is_bytes())
    return refuse(command, key,
                  "command " + std::string(command) + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
  const Json* body = args.json();
  // A missing body, or one that is not an object, counts as having no keys. The cast gives the
  // null pointer the type that the Result holds.
  if (!body || !body->is_object()) return static_cast<const Json*>(nullptr);
  // nlohmann compares keys as byte strings: exact and case-sensitive.
  auto it = body->find(std::string(key));
  if (it == body->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<std::string> read_string(std::string_view command, std::string_view key, const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const Json* v, find_required(command, key, args));
  return string_of(command, key, *v);
}

Result<std::optional<std::string>> read_optional_string(std::string_view command, std::string_view key,
                                                        const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const Json* v, find_argument(command, key, args));
  // An empty string is not null and is returned as a value.
  if (!v || v->is_null()) return std::optional<std::string>();
  TAMBER_ASSIGN_OR_RETURN(auto text, string_of(command, key, *v));
  return std::optional<std::string>(std::move(text));
}

Result<std::vector<std::string>> read_string_list(std::string_view command, std::string_view key,
                                                  const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const Json* v, find_required(command, key, args));
  if (!v->is_array()) return refuse(command, key, invalid_type(*v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v->size());
  // The first element that is not a string fails the whole list; the error shows that element but
  // not its place. An empty array gives an empty list.
  for (const auto& element : *v) {
    TAMBER_ASSIGN_OR_RETURN(auto text, string_of(command, key, element));
    out.push_back(std::move(text));
  }
  return out;
}

Result<std::uint64_t> read_index(std::string_view command, std::string_view key, const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const Json* v, find_required(command, key, args));
  // nlohmann keeps a non-negative integer as unsigned and a negative one as
  // signed; fractions, exponents and integers beyond 64 bits become floats.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // `-0` is kept as a signed zero; it is the index 0.
  if (v->is_number_integer() && v->get<std::int64_t>() == 0) return std::uint64_t{0};
  // Only negative integers are left here, so -3 is reported as a bad value, while 2.0 falls
  // through to the type error below.
  if (v->is_number_integer()) return refuse(command, key, invalid_value(*v, "u64"));
  return refuse(command, key, invalid_type(*v, "u64"));
}

Result<std::int64_t> read_integer(std::string_view command, std::string_view key, const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const Json* v, find_required(command, key, args));
  return integer_of(command, key, *v);
}

Result<std::optional<std::int64_t>> read_optional_integer(std::string_view command, std::string_view key,
                                                          const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const Json* v, find_argument(command, key, args));
  // Only absence and null mean no value; a number out of range or of the wrong kind is still an
  // error.
  if (!v || v->is_null()) return std::optional<std::int64_t>();
  TAMBER_ASSIGN_OR_RETURN(auto n, integer_of(command, key, *v));
  return std::optional<std::int64_t>(n);
}

Result<double> read_number(std::string_view command, std::string_view key, const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const Json* v, find_required(command, key, args));
  // Integers are accepted and converted; beyond 2^53 a double cannot hold every one exactly.
  if (!v->is_number()) return refuse(command, key, invalid_type(*v, "f64"));
  return v->get<double>();
}

Result<bool> read_boolean(std::string_view command, std::string_view key, const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const Json* v, find_required(command, key, args));
  // Nothing is converted: 0, 1 and "true" are all refused.
  if (!v->is_boolean()) return refuse(command, key, invalid_type(*v, "a boolean"));
  return v->get<bool>();
}

}  // namespace tamber::app
