/*
 * Reads and writes saved playlists, with most of the work in the tagged rule. read_tagged_rule
 * checks the `kind` tag while it walks the source, buffers the other members through keep_aside,
 * then runs the record engine over that buffer. It reports tag errors and field errors separately,
 * and its three callers (the playlist's rule codec, the stand-alone text reader and the command
 * argument reader) each decide how a field error is presented.
 */
#include "shared/model/playlist.h"

#include <array>
#include <span>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "shared/json/json_reader.h"
#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

namespace {

constexpr std::string_view kRuleExpected = "internally tagged enum SavedPlaylistRule";
constexpr std::string_view kTagKey = "kind";
constexpr std::string_view kTagValue = "filtered_library";
// The unknown-variant error takes a span of the accepted texts, so the single one needs an array
// behind it.
constexpr std::array<std::string_view, 1> kTagValues{kTagValue};

// Field table of the one alternative; not found by lookup, so a rule is always
// read through the tagged reader below.
const json::Schema<FilteredLibraryRule>& filtered_library_schema() {
  using F = FilteredLibraryRule;
  static const json::Schema<F> schema("variant SavedPlaylistRule::FilteredLibrary",
                                      {
                                          json::field<&F::search>("search"),
                                          json::field<&F::artist>("artist"),
                                          json::field<&F::genre>("genre"),
                                          json::field<&F::vibe>("vibe"),
                                          json::field<&F::year_from>("year_from"),
                                          json::field<&F::year_to>("year_to"),
                                      });
  return schema;
}

// Bounds the recursion of keep_aside for sources other than text. Callers start at depth 1 and the
// check comes before the value is looked at, so values at depths 1 to 127 pass and one at depth
// 128 fails, even a plain number.
constexpr int kMaxKeptDepth = 128;

// Copies the next value of any source into a buffered value (members and
// elements in source order).
template <class Src>
Status keep_aside(Src& src, json::BufferedValue& out, int depth) {
  if constexpr (std::is_same_v<Src, json::TextSource>) {
    // The text source has its own buffering reader, which is handed the depth reached so far; the
    // generic walk below serves the other sources.
    return src.read_buffered(out, depth);
  } else {
    using BV = json::BufferedValue;
    if (depth >= kMaxKeptDepth) return src.error("recursion limit exceeded");
    json::Kind kind;
    TAMBER_TRY_STATUS(src.peek_kind(kind));
    switch (kind) {
      case json::Kind::null:
        out.type = BV::Type::null;
        return {};
      case json::Kind::boolean:
        out.type = BV::Type::boolean;
        return src.read_bool(out.b, "a boolean");
      case json::Kind::string:
        out.type = BV::Type::string;
        return src.read_string(out.text, "a string");
      case json::Kind::number: {
        json::Number n;
        TAMBER_TRY_STATUS(src.read_number(n, "f64"));
        // The number keeps the form it was read in, so an integer is not forced through a double,
        // which is exact only up to 2^53.
        switch (n.form) {
          case json::Number::Form::unsigned_int: out.type = BV::Type::unsigned_int; out.u = n.u; break;
          case json::Number::Form::negative_int: out.type = BV::Type::negative_int; out.i = n.i; break;
          case json::Number::Form::floating: out.type = BV::Type::floating; out.f = n.f; break;
          case json::Number::Form::big_int:
            out.type = BV::Type::big_int;
            // A big integer fits none of the numeric members, so its digits are kept as text, in
            // the same member that strings use; type tells the two apart.
            out.text.assign(n.text);
            break;
        }
        return {};
      }
      case json::Kind::array: {
        out.type = BV::Type::array;
        typename Src::ArrayState st;
        TAMBER_TRY_STATUS(src.begin_array(st, "a sequence"));
        for (;;) {
          bool has = false;
          TAMBER_TRY_STATUS(src.next_element(st, has));
          if (!has) return {};
          // The element is added first and filled in place. The recursive call only grows
          // containers inside that element, so the reference from back() stays valid.
          out.items.emplace_back();
          TAMBER_TRY_STATUS(keep_aside(src, out.items.back(), depth + 1));
        }
      }
      case json::Kind::object: {
        out.type = BV::Type::object;
        typename Src::ObjectState st;
        TAMBER_TRY_STATUS(src.begin_object(st, "a map"));
        for (;;) {
          bool has = false;
          std::string_view key;
          TAMBER_TRY_STATUS(src.next_key(st, has, key));
          if (!has) return {};
          // Members are appended without a check for repeated keys, so duplicates stay in the
          // buffer in source order. The key is copied because next_key only gives a view.
          out.members.push_back(json::BufferedMember{std::string(key), {}});
          TAMBER_TRY_STATUS(keep_aside(src, out.members.back().value, depth + 1));
        }
      }
    }
    return {};
  }
}

template <class Src>
Status read_tag(Src& src) {
  std::string tag;
  TAMBER_TRY_STATUS(src.read_string(tag, "variant identifier"));
  if (tag != kTagValue) return src.unknown_variant(tag, std::span<const std::string_view>(kTagValues));
  return {};
}

// The tag is checked as the rule is read; the other members are kept aside and
// read as the alternative's fields only afterwards. `fields` is the held-back
// result of that second step: its errors carry no position of their own.
template <class Src>
Status read_tagged_rule(Src& src, SavedPlaylistRule& out, Status& fields) {
  // In an object the tag may stand anywhere: {"search":"x","kind":"filtered_library"} first
  // buffers search, then checks kind. In an array it must be the first element.
  json::Kind kind;
  TAMBER_TRY_STATUS(src.peek_kind(kind));
  json::BufferedValue kept;
  if (kind == json::Kind::object) {
    kept.type = json::BufferedValue::Type::object;
    typename Src::ObjectState st;
    TAMBER_TRY_STATUS(src.begin_object(st, kRuleExpected));
    bool tagged = false;
    for (;;) {
      bool has = false;
      std::string_view key;
      TAMBER_TRY_STATUS(src.next_key(st, has, key));
      if (!has) break;
      if (key == kTagKey) {
        // Only a second `kind` is refused here; other repeated keys go into the buffer for
        // read_record to deal with.
        if (tagged) return src.error("duplicate field `kind`");
        tagged = true;
        TAMBER_TRY_STATUS(read_tag(src));
        continue;
      }
      kept.members.push_back(json::BufferedMember{std::string(key), {}});
      TAMBER_TRY_STATUS(keep_aside(src, kept.members.back().value, 1));
    }
    // This can be known only after the last member, so an error inside an earlier member is
    // reported before a missing tag.
    if (!tagged) return src.error("missing field `kind`");
  } else if (kind == json::Kind::array) {
    kept.type = json::BufferedValue::Type::array;
    typename Src::ArrayState st;
    TAMBER_TRY_STATUS(src.begin_array(st, kRuleExpected));
    bool has = false;
    TAMBER_TRY_STATUS(src.next_element(st, has));
    if (!has) return src.error("missing field `kind`");
    // The tag is consumed and not kept, so the buffered array begins with the element after it.
    TAMBER_TRY_STATUS(read_tag(src));
    for (;;) {
      TAMBER_TRY_STATUS(src.next_element(st, has));
      if (!has) break;
      kept.items.emplace_back();
      TAMBER_TRY_STATUS(keep_aside(src, kept.items.back(), 1));
    }
  } else {
    return src.fail_invalid_type(kRuleExpected);
  }
  json::BufferedSource rest(kept);
  // A field failure goes into `fields` while the function itself returns success. Callers must
  // therefore check both results before they use `out`.
  fields = json::read_record(rest, filtered_library_schema(), out);
  return {};
}

// The `rule` member of a playlist: null is none; field errors of the rule are
// reported where the rule ends.
struct OptionalRuleCodec {
  template <class Src>
  static Status read(Src& src, std::optional<SavedPlaylistRule>& out) {
    TAMBER_ASSIGN_OR_RETURN(bool is_null, src.try_null());
    if (is_null) {
      out.reset();
      return {};
    }
    SavedPlaylistRule rule;
    Status fields;
    // The rule is read into a local and moved to `out` only after both checks, so a failed read
    // leaves `out` as it was.
    TAMBER_TRY_STATUS(read_tagged_rule(src, rule, fields));
    if (!fields.ok()) return src.error(fields.error().message());
    out = std::move(rule);
    return {};
  }
  static void write(json::JsonWriter& w, const std::optional<SavedPlaylistRule>& rule) {
    if (rule) write_json(w, *rule); else w.null();
  }
};

}  // namespace

const json::Schema<SavedPlaylist>& json_schema(json::Tag<SavedPlaylist>) {
  using P = SavedPlaylist;
  // The rule member goes through OptionalRuleCodec because its type has no schema that lookup can
  // find.
  static const json::Schema<P> schema(
      "SavedPlaylist", {
                           json::field<&P::id>("id"),
                           json::field<&P::name>("name"),
                           json::field<&P::track_paths>("track_paths"),
                           json::field<&P::rule, OptionalRuleCodec>("rule").default_none(),
                           json::field<&P::created_at>("created_at"),
                           json::field<&P::updated_at>("updated_at"),
                       });
  return schema;
}

Result<SavedPlaylistRule> deserialize_saved_playlist_rule(std::string_view text) {
  json::TextSource src(text);
  SavedPlaylistRule rule;
  Status fields;
  TAMBER_TRY_STATUS(read_tagged_rule(src, rule, fields));
  // Read on its own, a field error has no position and comes before any
  // complaint about what follows the rule.
  TAMBER_TRY_STATUS(std::move(fields));
  TAMBER_TRY_STATUS(src.finish_document());
  return rule;
}

Result<SavedPlaylist> deserialize_saved_playlist(std::string_view text) {
  return json::read_text<SavedPlaylist>(text);
}

Result<std::optional<SavedPlaylistRule>> saved_playlist_rule_from_command(std::string_view command,
                                                                          std::string_view key,
                                                                          const CommandArgs& args) {
  auto reject = [&](std::string_view cause) { return Error(invalid_args_text(key, command, cause)); };
  // Checked before json() is asked for, since a bytes payload has no member to look up.
  if (args.is_bytes()) {
    return reject("command " + std::string(command) + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  }
  const nlohmann::json* body = args.json();
  // A body that is not an object, such as an array, counts as having no rule and is not an error.
  if (!body->is_object()) return std::optional<SavedPlaylistRule>();
  auto it = body->find(std::string(key));
  if (it == body->end() || it->is_null()) return std::optional<SavedPlaylistRule>();
  json::ValueSource src(*it);
  SavedPlaylistRule rule;
  Status fields;
  // The order matters: when the tag step fails, the field step has not run and `fields` still
  // holds its initial value. Both failures end up in the same invalid-args text.
  Status tag = read_tagged_rule(src, rule, fields);
  if (!tag.ok()) return reject(tag.error().message());
  if (!fields.ok()) return reject(fields.error().message());
  return std::optional<SavedPlaylistRule>(std::move(rule));
}

void write_json(json::JsonWriter& w, const SavedPlaylistRule& r) {
  w.begin_object();
  w.key("kind"); w.string("filtered_library");
  w.key("search"); write_opt(w, r.search);
  w.key("artist"); write_opt(w, r.artist);
  w.key("genre"); write_opt(w, r.genre);
  w.key("vibe"); write_opt(w, r.vibe);
  w.key("year_from"); write_opt_int(w, r.year_from);
  w.key("year_to"); write_opt_int(w, r.year_to);
  w.end_object();
}

// Delegates to the overload below so that the key order exists only once; the lambda borrows p,
// which outlives the call.
void write_json(json::JsonWriter& w, const SavedPlaylist& p) {
  write_json(w, p, [&p](json::JsonWriter& out) { write_strings(out, p.track_paths); });
}

void write_json(json::JsonWriter& w, const SavedPlaylist& p,
                const std::function<void(json::JsonWriter&)>& write_track_paths) {
  w.begin_object();
  w.key("id"); w.string(p.id);
  w.key("name"); w.string(p.name);
  // The callback has to write its value right here, after the key and before the next one. An
  // empty std::function throws std::bad_function_call, with the object already begun.
  w.key("track_paths"); write_track_paths(w);
  w.key("rule");
  if (p.rule) write_json(w, *p.rule); else w.null();
  w.key("created_at"); w.string(p.created_at);
  w.key("updated_at"); w.string(p.updated_at);
  w.end_object();
}

std::string serialize_saved_playlist_rule(const SavedPlaylistRule& rule) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, rule);
  return out;
}

std::string serialize_saved_playlist(const SavedPlaylist& playlist) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, playlist);
  return out;
}

}  // namespace tamber
