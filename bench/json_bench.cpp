// Writes and reads a generated 100,000-element array of track-sized objects
// (26 fields: texts, integers, floats, booleans, a list of texts, some nulls)
// with our writer and text reader, and does the same with simdjson, RapidJSON
// and nlohmann-json on the same bytes. Each figure is the best of several runs.
//
//   json_bench [elements] [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include "shared/json/json_reader.h"
#include "shared/json/json_writer.h"
#include "shared/runtime.h"

namespace bench {

// Times several JSON libraries on the same generated records and prints the figures side by side.
// make_rows builds the records, and each writer turns them into an array whose objects have the
// same members in the same order. The text written by json::to_json is then the input of every
// reader, so that step has to come first. Each reader's result lands in one shared vector, which
// main checks against the source rows before the next reader overwrites it. An empty optional
// stands for a JSON null in both directions. The title is written twice, as title and as
// sort_title, and the second reading replaces the first.
struct Row {
  std::string path, title, artist, album_artist, album;
  double duration_seconds = 0;
  std::string format;
  std::uint32_t sample_rate = 0;
  std::optional<std::uint32_t> bit_depth, disc_number, track_number;
  std::optional<float> bpm;
  bool bpm_overridden = false;
  std::optional<std::string> genre, primary_genre;
  std::vector<std::string> source_tags;
  bool is_vinyl_rip = false;
  std::optional<std::int64_t> year;
  std::int64_t added_at = 0;
  std::uint64_t play_count = 0;
  std::optional<std::int64_t> last_played_at;
  bool is_favorite = false;
  std::optional<std::uint8_t> rating;
  std::optional<std::string> comment;
  double gain_db = 0;
};

namespace json = tamber::json;

// The one place that ties Row's members to their JSON names for the tamber writer and readers,
// chosen by the Tag<Row> argument. The table is a local static, so it is built on the first call
// and shared by later ones.
const json::Schema<Row>& json_schema(json::Tag<Row>) {
  // The order here is the order in the text, and simdjson_read looks members up in exactly this
  // order. Moving, adding or renaming an entry means changing that function too, and the
  // hand-written RapidJSON and nlohmann functions to keep the comparison fair.
  static const json::Schema<Row> s("Row", {
      json::field<&Row::path>("path"),
      json::field<&Row::title>("title"),
      json::field<&Row::artist>("artist"),
      json::field<&Row::album_artist>("album_artist"),
      json::field<&Row::album>("album"),
      json::field<&Row::duration_seconds>("duration_seconds"),
      json::field<&Row::format>("format"),
      json::field<&Row::sample_rate>("sample_rate"),
      json::field<&Row::bit_depth>("bit_depth"),
      json::field<&Row::disc_number>("disc_number"),
      json::field<&Row::track_number>("track_number"),
      json::field<&Row::bpm>("bpm"),
      json::field<&Row::bpm_overridden>("bpm_overridden").with_default(),
      json::field<&Row::genre>("genre"),
      json::field<&Row::primary_genre>("primary_genre"),
      json::field<&Row::source_tags>("source_tags").with_default(),
      json::field<&Row::is_vinyl_rip>("is_vinyl_rip").with_default(),
      json::field<&Row::year>("year"),
      json::field<&Row::added_at>("added_at"),
      json::field<&Row::play_count>("play_count").with_default(),
      json::field<&Row::last_played_at>("last_played_at"),
      json::field<&Row::is_favorite>("is_favorite").with_default(),
      json::field<&Row::rating>("rating"),
      json::field<&Row::comment>("comment"),
      json::field<&Row::gain_db>("gain_db").with_default(),
      json::field<&Row::title>("sort_title").with_default(),  // 26th member, same type as a real one
  });
  return s;
}

// Each value is worked out from the row's index, with no randomness, so two runs with the same
// count handle the same records.
std::vector<Row> make_rows(std::size_t n) {
  std::vector<Row> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    Row& r = rows[i];
    std::string artist = "Artist " + std::to_string(i % 500);
    // The quotes inside the name force the writers to escape the album and also the path built
    // from it. As 2000 is a multiple of 500, an album keeps one artist: rows 500 and 2500 are both
    // album 500 by artist 0.
    std::string album = "Album \"" + std::to_string(i % 2000) + "\"";
    // Every seventh title carries characters outside ASCII, so multi-byte UTF-8 passes through
    // each writer and reader. Row 7 is one of them, and main compares its title.
    r.title = "Track title number " + std::to_string(i) + (i % 7 == 0 ? " – Café" : "");
    r.path = "/home/user/Music/" + artist + "/" + album + "/" + std::to_string(i % 20 + 1) + " " + r.title + ".flac";
    r.artist = artist;
    r.album_artist = artist;
    r.album = album;
    // Runs from 180.25 to about 259.92. The thirds give most rows a long decimal expansion, such
    // as 180.58333… for row 1, which makes the writers and readers work on full-length doubles.
    r.duration_seconds = 180.25 + static_cast<double>(i % 240) / 3.0;
    r.format = "FLAC";
    r.sample_rate = i % 2 ? 44100 : 96000;
    // Even rows get 16 bits at 96000 and odd rows 24 bits at 44100.
    r.bit_depth = 16 + static_cast<std::uint32_t>(i % 2) * 8;
    r.disc_number = 1;
    r.track_number = static_cast<std::uint32_t>(i % 20 + 1);
    // Every fourth row keeps a null here. The others are whole numbers plus one half, up to 169.5,
    // which a float holds exactly, so the value survives the trip through text and double and can
    // be compared with ==.
    if (i % 4) r.bpm = 90.5f + static_cast<float>(i % 80);
    r.bpm_overridden = i % 9 == 0;
    r.genre = "Electronic";
    if (i % 2) r.primary_genre = "House";
    r.source_tags = {"cd"};
    if (i % 3 == 0) r.source_tags.push_back("vinyl");
    r.is_vinyl_rip = i % 3 == 0;
    r.year = 1970 + static_cast<std::int64_t>(i % 50);
    r.added_at = 1700000000 + static_cast<std::int64_t>(i);
    r.play_count = i % 17;
    if (i % 3 == 0) r.last_played_at = 1710000000 + static_cast<std::int64_t>(i);
    r.is_favorite = i % 11 == 0;
    // One row in five has a rating, between 0 and 5: row 5 gets 5 and row 10 gets 10 % 6 = 4. The
    // rest are null.
    if (i % 5 == 0) r.rating = static_cast<std::uint8_t>(i % 6);
    // The line break must be escaped in the text. Row 10 has one, and main compares its comment.
    if (i % 10 == 0) r.comment = "line one\nline two";
    // Steps of a quarter from -6.5 to -3.5, exact in binary and short in text, in contrast to the
    // durations above.
    r.gain_db = -6.5 + static_cast<double>(i % 13) * 0.25;
  }
  return rows;
}

// ---- RapidJSON

template <class W>
void rj_opt_str(W& w, const std::optional<std::string>& v) {
  // The length is passed along, so RapidJSON need not search for the end of the text. Its SizeType
  // is narrower than size_t by default, hence the cast.
  if (v) w.String(v->data(), static_cast<rapidjson::SizeType>(v->size()));
  else w.Null();
}
template <class W, class I>
void rj_opt_uint(W& w, const std::optional<I>& v) {
  // One call serves the 8-bit and 32-bit optionals alike, since widening to 64 bits does not
  // change the digits written.
  if (v) w.Uint64(*v);
  else w.Null();
}

// Streams straight into the buffer without building a document first, unlike nlohmann_write. The
// member names are spelled out by hand and must follow the order of json_schema.
std::string rapidjson_write(const std::vector<Row>& rows) {
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  auto str = [&](const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  w.StartArray();
  for (const auto& r : rows) {
    w.StartObject();
    w.Key("path"); str(r.path);
    w.Key("title"); str(r.title);
    w.Key("artist"); str(r.artist);
    w.Key("album_artist"); str(r.album_artist);
    w.Key("album"); str(r.album);
    w.Key("duration_seconds"); w.Double(r.duration_seconds);
    w.Key("format"); str(r.format);
    w.Key("sample_rate"); w.Uint(r.sample_rate);
    w.Key("bit_depth"); rj_opt_uint(w, r.bit_depth);
    w.Key("disc_number"); rj_opt_uint(w, r.disc_number);
    w.Key("track_number"); rj_opt_uint(w, r.track_number);
    // The float is widened to a double, the only floating-point width the writer takes.
    w.Key("bpm"); if (r.bpm) w.Double(*r.bpm); else w.Null();
    w.Key("bpm_overridden"); w.Bool(r.bpm_overridden);
    w.Key("genre"); rj_opt_str(w, r.genre);
    w.Key("primary_genre"); rj_opt_str(w, r.primary_genre);
    w.Key("source_tags"); w.StartArray(); for (const auto& t : r.source_tags) str(t); w.EndArray();
    w.Key("is_vinyl_rip"); w.Bool(r.is_vinyl_rip);
    w.Key("year"); if (r.year) w.Int64(*r.year); else w.Null();
    w.Key("added_at"); w.Int64(r.added_at);
    w.Key("play_count"); w.Uint64(r.play_count);
    w.Key("last_played_at"); if (r.last_played_at) w.Int64(*r.last_played_at); else w.Null();
    w.Key("is_favorite"); w.Bool(r.is_favorite);
    w.Key("rating"); rj_opt_uint(w, r.rating);
    w.Key("comment"); rj_opt_str(w, r.comment);
    w.Key("gain_db"); w.Double(r.gain_db);
    w.Key("sort_title"); str(r.title);
    w.EndObject();
  }
  w.EndArray();
  // Copies the buffer into a string, and that copy is part of the measured time.
  return std::string(sb.GetString(), sb.GetSize());
}

std::optional<std::string> rj_str_or_null(const rapidjson::Value& v) {
  // A null must be caught first, because GetString may only be called on a string value.
  if (v.IsNull()) return std::nullopt;
  return std::string(v.GetString(), v.GetStringLength());
}

std::vector<Row> rapidjson_read(const std::string& text) {
  rapidjson::Document d;
  // This form of Parse copies what it needs and leaves the text alone, so the same bytes can be
  // parsed again in the next run and by the next reader.
  d.Parse(text.data(), text.size());
  std::vector<Row> rows;
  // Size and GetArray require the top-level value to be an array, which holds for the text
  // json::to_json makes from a vector.
  rows.reserve(d.Size());
  for (const auto& o : d.GetArray()) {
    Row r;
    for (const auto& m : o.GetObject()) {
      // A view into the document's memory, so matching a name copies nothing. Members are taken as
      // they come and compared down the chain, so this reader does not depend on their order, but
      // names near the end cost more comparisons.
      std::string_view k(m.name.GetString(), m.name.GetStringLength());
      const auto& v = m.value;
      auto s = [&] { return std::string(v.GetString(), v.GetStringLength()); };
      if (k == "path") r.path = s();
      else if (k == "title") r.title = s();
      else if (k == "artist") r.artist = s();
      else if (k == "album_artist") r.album_artist = s();
      else if (k == "album") r.album = s();
      else if (k == "duration_seconds") r.duration_seconds = v.GetDouble();
      else if (k == "format") r.format = s();
      else if (k == "sample_rate") r.sample_rate = v.GetUint();
      else if (k == "bit_depth") { if (!v.IsNull()) r.bit_depth = v.GetUint(); }
      else if (k == "disc_number") { if (!v.IsNull()) r.disc_number = v.GetUint(); }
      else if (k == "track_number") { if (!v.IsNull()) r.track_number = v.GetUint(); }
      else if (k == "bpm") { if (!v.IsNull()) r.bpm = static_cast<float>(v.GetDouble()); }
      else if (k == "bpm_overridden") r.bpm_overridden = v.GetBool();
      else if (k == "genre") r.genre = rj_str_or_null(v);
      else if (k == "primary_genre") r.primary_genre = rj_str_or_null(v);
      else if (k == "source_tags") { for (const auto& t : v.GetArray()) r.source_tags.emplace_back(t.GetString(), t.GetStringLength()); }
      else if (k == "is_vinyl_rip") r.is_vinyl_rip = v.GetBool();
      else if (k == "year") { if (!v.IsNull()) r.year = v.GetInt64(); }
      else if (k == "added_at") r.added_at = v.GetInt64();
      else if (k == "play_count") r.play_count = v.GetUint64();
      else if (k == "last_played_at") { if (!v.IsNull()) r.last_played_at = v.GetInt64(); }
      else if (k == "is_favorite") r.is_favorite = v.GetBool();
      else if (k == "rating") { if (!v.IsNull()) r.rating = static_cast<std::uint8_t>(v.GetUint()); }
      else if (k == "comment") r.comment = rj_str_or_null(v);
      else if (k == "gain_db") r.gain_db = v.GetDouble();
      else if (k == "sort_title") r.title = s();
    }
    // The strings were copied out of the document, so the rows stay valid after it is destroyed on
    // return.
    rows.push_back(std::move(r));
  }
  return rows;
}

// ---- simdjson (on-demand, straight into the records, members looked up in
// document order, its fastest access pattern)

std::vector<Row> simdjson_read(simdjson::ondemand::parser& parser, const simdjson::padded_string& text) {
  // Not reserved: on-demand parsing meets the elements one by one and does not know their number
  // beforehand, so the vector grows as it goes.
  std::vector<Row> rows;
  // The document borrows the parser's buffers and the padded text, and both must outlive it. The
  // parser comes from the caller so that its buffers are reused from run to run.
  auto doc = parser.iterate(text);
  for (auto item : doc.get_array()) {
    // value() throws if the element is not an object. The other value() calls in this function
    // report a wrong type or a missing member in the same way.
    auto o = item.get_object().value();
    Row r;
    // find_field searches forward from the last place read and does not turn back. The view it
    // yields points into the parser's buffer, so it is copied into a string of its own.
    auto s = [&](const char* k) { return std::string(std::string_view(o.find_field(k).get_string().value())); };
    auto opt_s = [&](const char* k) -> std::optional<std::string> {
      auto v = o.find_field(k);
      // Asked before the value is read, as an on-demand value may be consumed only once, and
      // reading a null as text would throw.
      if (v.is_null()) return std::nullopt;
      return std::string(std::string_view(v.get_string().value()));
    };
    auto opt_u = [&](const char* k) -> std::optional<std::uint64_t> {
      auto v = o.find_field(k);
      if (v.is_null()) return std::nullopt;
      return v.get_uint64().value();
    };
    auto opt_i = [&](const char* k) -> std::optional<std::int64_t> {
      auto v = o.find_field(k);
      if (v.is_null()) return std::nullopt;
      return v.get_int64().value();
    };
    // From here down the lookups must keep the order of the text. Asking for title before path,
    // for example, would leave path behind the cursor and its lookup would fail.
    r.path = s("path");
    r.title = s("title");
    r.artist = s("artist");
    r.album_artist = s("album_artist");
    r.album = s("album");
    r.duration_seconds = o.find_field("duration_seconds").get_double().value();
    r.format = s("format");
    r.sample_rate = static_cast<std::uint32_t>(o.find_field("sample_rate").get_uint64().value());
    // Read as 64 bits and then narrowed. The cast checks no range; the generated values, 16 and 24
    // here, fit easily.
    if (auto x = opt_u("bit_depth")) r.bit_depth = static_cast<std::uint32_t>(*x);
    if (auto x = opt_u("disc_number")) r.disc_number = static_cast<std::uint32_t>(*x);
    if (auto x = opt_u("track_number")) r.track_number = static_cast<std::uint32_t>(*x);
    {
      auto v = o.find_field("bpm");
      if (!v.is_null()) r.bpm = static_cast<float>(v.get_double().value());
    }
    r.bpm_overridden = o.find_field("bpm_overridden").get_bool().value();
    r.genre = opt_s("genre");
    r.primary_genre = opt_s("primary_genre");
    for (auto t : o.find_field("source_tags").get_array())
      r.source_tags.emplace_back(std::string_view(t.get_string().value()));
    r.is_vinyl_rip = o.find_field("is_vinyl_rip").get_bool().value();
    r.year = opt_i("year");
    r.added_at = o.find_field("added_at").get_int64().value();
    r.play_count = o.find_field("play_count").get_uint64().value();
    r.last_played_at = opt_i("last_played_at");
    r.is_favorite = o.find_field("is_favorite").get_bool().value();
    if (auto x = opt_u("rating")) r.rating = static_cast<std::uint8_t>(*x);
    r.comment = opt_s("comment");
    r.gain_db = o.find_field("gain_db").get_double().value();
    // Has to stay last, as sort_title is the final member of each object.
    r.title = s("sort_title");
    rows.push_back(std::move(r));
  }
  return rows;
}

// ---- nlohmann-json

nlohmann::json nl_opt_str(const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); }
// Both branches of the conditional need one type, so the empty case is a default-made json, which
// is null.
template <class I>
nlohmann::json nl_opt(const std::optional<I>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json();
}

std::string nlohmann_write(const std::vector<Row>& rows) {
  // ordered_json keeps members in the order they are inserted. The plain json type would sort them
  // by name, and the output would no longer line up with the other writers.
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& r : rows) {
    nlohmann::ordered_json o;
    o["path"] = r.path;
    o["title"] = r.title;
    o["artist"] = r.artist;
    o["album_artist"] = r.album_artist;
    o["album"] = r.album;
    o["duration_seconds"] = r.duration_seconds;
    o["format"] = r.format;
    o["sample_rate"] = r.sample_rate;
    o["bit_depth"] = nl_opt(r.bit_depth);
    o["disc_number"] = nl_opt(r.disc_number);
    o["track_number"] = nl_opt(r.track_number);
    o["bpm"] = nl_opt(r.bpm);
    o["bpm_overridden"] = r.bpm_overridden;
    o["genre"] = nl_opt_str(r.genre);
    o["primary_genre"] = nl_opt_str(r.primary_genre);
    o["source_tags"] = r.source_tags;
    o["is_vinyl_rip"] = r.is_vinyl_rip;
    o["year"] = nl_opt(r.year);
    o["added_at"] = r.added_at;
    o["play_count"] = r.play_count;
    o["last_played_at"] = nl_opt(r.last_played_at);
    o["is_favorite"] = r.is_favorite;
    o["rating"] = nl_opt(r.rating);
    o["comment"] = nl_opt_str(r.comment);
    o["gain_db"] = r.gain_db;
    o["sort_title"] = r.title;
    arr.push_back(std::move(o));
  }
  // The whole tree is built before any text is written, so the measured time covers the tree and
  // the dump.
  return arr.dump();
}

std::vector<Row> nlohmann_read(const std::string& text) {
  // The plain json type keeps an object's members sorted by name, so the lookups below work in
  // whatever order the text has them.
  auto doc = nlohmann::json::parse(text);
  std::vector<Row> rows;
  rows.reserve(doc.size());
  // o is const, and operator[] on a const object requires the member to exist. Each name read
  // below must therefore be present in the text, with null standing for an empty value.
  for (const auto& o : doc) {
    Row r;
    r.path = o["path"].get<std::string>();
    r.title = o["title"].get<std::string>();
    r.artist = o["artist"].get<std::string>();
    r.album_artist = o["album_artist"].get<std::string>();
    r.album = o["album"].get<std::string>();
    r.duration_seconds = o["duration_seconds"].get<double>();
    r.format = o["format"].get<std::string>();
    r.sample_rate = o["sample_rate"].get<std::uint32_t>();
    // get on a null would throw a type error, so the nullable members are tested first and the
    // optional is left empty.
    if (!o["bit_depth"].is_null()) r.bit_depth = o["bit_depth"].get<std::uint32_t>();
    if (!o["disc_number"].is_null()) r.disc_number = o["disc_number"].get<std::uint32_t>();
    if (!o["track_number"].is_null()) r.track_number = o["track_number"].get<std::uint32_t>();
    if (!o["bpm"].is_null()) r.bpm = o["bpm"].get<float>();
    r.bpm_overridden = o["bpm_overridden"].get<bool>();
    if (!o["genre"].is_null()) r.genre = o["genre"].get<std::string>();
    if (!o["primary_genre"].is_null()) r.primary_genre = o["primary_genre"].get<std::string>();
    r.source_tags = o["source_tags"].get<std::vector<std::string>>();
    r.is_vinyl_rip = o["is_vinyl_rip"].get<bool>();
    if (!o["year"].is_null()) r.year = o["year"].get<std::int64_t>();
    r.added_at = o["added_at"].get<std::int64_t>();
    r.play_count = o["play_count"].get<std::uint64_t>();
    if (!o["last_played_at"].is_null()) r.last_played_at = o["last_played_at"].get<std::int64_t>();
    r.is_favorite = o["is_favorite"].get<bool>();
    if (!o["rating"].is_null()) r.rating = o["rating"].get<std::uint8_t>();
    if (!o["comment"].is_null()) r.comment = o["comment"].get<std::string>();
    r.gain_db = o["gain_db"].get<double>();
    r.title = o["sort_title"].get<std::string>();
    rows.push_back(std::move(r));
  }
  return rows;
}

// ---- timing

template <class F>
double best_ms(int runs, F&& f) {
  // Starts above any real duration so that the first run replaces it. The smallest time is kept
  // because other work on the machine can only add to a run.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    // The callers assign to a variable outside the lambda. From the second run on, the time
    // therefore includes freeing the previous result, for every library alike.
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

void report(const char* what, double ms, std::size_t bytes, double reference_ms) {
  // Bytes to MiB, divided by seconds: 52,428,800 bytes in 100 ms is 50 MiB in 0.1 s, or 500 MiB/s.
  double mbps = static_cast<double>(bytes) / (1024.0 * 1024.0) / (ms / 1000.0);
  std::printf("  %-34s %9.1f ms %8.0f MiB/s", what, ms, mbps);
  // A reference of 0 leaves the ratio out, which main uses for the two readers that are not
  // ranked.
  if (reference_ms > 0) std::printf("   %.2fx the fastest", ms / reference_ms);
  std::printf("\n");
}

}  // namespace bench

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  using namespace bench;
  std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  auto rows = make_rows(n);

  // Kept until the end of main: the readers all take their input from it, directly or through a
  // copy or a parsed tree.
  std::string ours;
  double w_ours = best_ms(runs, [&] { ours = json::to_json(rows); });
  std::string rj;
  double w_rj = best_ms(runs, [&] { rj = rapidjson_write(rows); });
  std::string nl;
  double w_nl = best_ms(runs, [&] { nl = nlohmann_write(rows); });

  // Every reader reads our bytes; check that they all see the same records.
  auto check = [&](const std::vector<Row>& got, const char* who) {
    // A sample and not a full comparison: the count, the last path, the non-ASCII title of row 7,
    // the line break in row 10 and the float in row 3. Because row 10 is read, the element count
    // has to be at least 11.
    if (got.size() != rows.size() || got.back().path != rows.back().path || got[7].title != rows[7].title ||
        got[10].comment != rows[10].comment || got[3].bpm != rows[3].bpm) {
      std::fprintf(stderr, "%s read different records\n", who);
      std::exit(1);
    }
  };
  std::vector<Row> got;
  double r_ours = best_ms(runs, [&] {
    auto r = json::read_text<std::vector<Row>>(ours);
    if (!r.ok()) {
      std::fprintf(stderr, "read failed: %s\n", r.error().message().c_str());
      std::exit(1);
    }
    // Moved and not copied, so that the figure is for reading alone and not for duplicating the
    // records.
    got = std::move(*r);
  });
  check(got, "ours");
  simdjson::ondemand::parser parser;
  // simdjson reads some bytes past the end of the text and needs padding there. This copy is made
  // outside the timed lambda, so its cost is not in simdjson's figure.
  simdjson::padded_string padded(ours);
  double r_simd = best_ms(runs, [&] { got = simdjson_read(parser, padded); });
  check(got, "simdjson");
  double r_rj = best_ms(runs, [&] { got = rapidjson_read(ours); });
  check(got, "rapidjson");
  double r_nl = best_ms(runs, [&] { got = nlohmann_read(ours); });
  check(got, "nlohmann");

  // The other two readers of the same table, for scale.
  auto parsed = nlohmann::json::parse(ours);
  // The tree was parsed beforehand, so this measures only filling the records from it, whereas the
  // nlohmann figure above includes its parse.
  double r_value = best_ms(runs, [&] { got = std::move(*json::read_value<std::vector<Row>>(parsed)); });
  check(got, "value reader");
  double r_buffered = best_ms(runs, [&] {
    // Parsing into the buffered form is inside the lambda, so this figure covers both steps.
    auto copy = json::parse_buffered(ours);
    got = std::move(*json::read_buffered<std::vector<Row>>(*copy));
  });
  check(got, "buffered reader");

  double w_best = std::min({w_ours, w_rj, w_nl});
  // Our own reader is left out of this minimum, unlike in the line above. Its ratio can thus fall
  // below one: 80 ms against a best of 100 ms prints 0.80x.
  double r_best = std::min({r_simd, r_rj, r_nl});
  std::printf("%zu track-sized objects, %zu bytes (best of %d runs)\n", n, ours.size(), runs);
  std::printf("write:\n");
  report("tamber JsonWriter (record table)", w_ours, ours.size(), w_best);
  // Each writer's speed is figured from the size of its own output, as the libraries may spell the
  // same number with different lengths. The readers below all share the size of our text.
  report("RapidJSON Writer", w_rj, rj.size(), w_best);
  report("nlohmann-json dump", w_nl, nl.size(), w_best);
  std::printf("read into records:\n");
  report("tamber text reader", r_ours, ours.size(), r_best);
  report("simdjson on-demand", r_simd, ours.size(), r_best);
  report("RapidJSON DOM + extract", r_rj, ours.size(), r_best);
  report("nlohmann-json parse + extract", r_nl, ours.size(), r_best);
  std::printf("other readers of the record table:\n");
  report("tamber value reader (parsed tree)", r_value, ours.size(), 0);
  report("tamber buffered (copy + read)", r_buffered, ours.size(), 0);
  return 0;
}
