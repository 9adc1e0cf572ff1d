/*
 * Turns the JSON of one release lookup into a MusicBrainzRelease, checking the type of every value
 * before using it. parse_musicbrainz_release settles the release's own fields first, then walks
 * media and tracks in document order and hands each track to read_track together with numbers to
 * fall back on. An unusable optional field is left empty and a track without a title is skipped,
 * while a missing id, a blank title or the lack of any usable track rejects the whole document. No
 * state is kept between calls.
 */
#include "album_metadata/release_record.h"

#include <charconv>
#include <limits>

#include "album_metadata/json_members.h"
#include "shared/text.h"

namespace tamber::album_metadata {

namespace {

using nlohmann::json;

// An empty string counts as present, so callers that fall back on nothing do not fall back on "".
std::optional<std::string> string_member(const json& value, const char* key) {
  const json& m = member(value, key);
  if (!m.is_string()) return std::nullopt;
  return m.get<std::string>();
}

// A JSON integer within the signed 64-bit range (no fraction, no exponent).
std::optional<std::int64_t> integer_of(const json& value) {
  // is_number_integer is true for unsigned values as well, so those are left to the range check
  // below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  }
  return std::nullopt;
}

// An integer, or a decimal text with an optional sign and nothing else.
std::optional<std::int64_t> position_of(const json& value) {
  if (auto n = integer_of(value)) return n;
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Without this check "+-5" would lose its plus sign and then be read as -5.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign attached so that the most negative value fits.
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), out);
  // Digits that exceed the range end here: "9223372036854775808" gives nothing, while the same
  // digits with a minus sign still fit.
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return out;
}

// Rounds to the nearest second, halves up: 1499 gives 1 and 1500 gives 2. Zero and negative
// lengths count as unknown, but 1 to 499 ms give a known length of 0.
std::optional<std::uint64_t> seconds_of_milliseconds(std::int64_t ms) {
  if (ms <= 0) return std::nullopt;
  // Unsigned so that lengths near the 64-bit limit round without overflow.
  auto u = static_cast<std::uint64_t>(ms);
  return u / 1000 + (u % 1000 >= 500 ? 1 : 0);
}

// Values of the track itself win over those of its recording. `count` is the track's place on its
// medium, counted from 1, and replaces an unreadable position.
std::optional<MusicBrainzReleaseTrack> read_track(const json& track, std::int64_t disc, std::int64_t count) {
  const json& recording = member(track, "recording");
  MusicBrainzReleaseTrack out;
  out.disc = disc;
  out.position = position_of(member(track, "position")).value_or(count);
  std::optional<std::string> title = string_member(track, "title");
  // Only a title that is not a string falls back; a blank track title drops the track even if the
  // recording has one.
  if (!title) title = string_member(recording, "title");
  out.title = std::string(trim_unicode_white_space(title.value_or("")));
  if (out.title.empty()) return std::nullopt;
  std::optional<std::int64_t> length = integer_of(member(track, "length"));
  if (!length) length = integer_of(member(recording, "length"));
  if (length) out.length_seconds = seconds_of_milliseconds(*length);
  out.artist = join_artist_credit(member(track, "artist-credit"));
  if (!out.artist) out.artist = join_artist_credit(member(recording, "artist-credit"));
  out.recording_id = string_member(recording, "id");
  out.track_id = string_member(track, "id");
  return out;
}

}  // namespace

std::optional<std::int64_t> year_of_date(std::string_view date) {
  if (date.size() < 4) return std::nullopt;
  std::int64_t year = 0;
  // Anything after the fourth character is ignored. "0000" passes and gives the year 0.
  for (char c : date.substr(0, 4)) {
    if (c < '0' || c > '9') return std::nullopt;
    year = year * 10 + (c - '0');
  }
  return year;
}

std::optional<std::string> join_artist_credit(const json& credit) {
  if (!credit.is_array()) return std::nullopt;
  std::string text;
  for (const json& element : credit) {
    std::optional<std::string> name = string_member(element, "name");
    if (!name) name = string_member(member(element, "artist"), "name");
    if (!name) return std::nullopt;
    text += *name;
    // Join phrases are added untrimmed because they carry their own blanks: "A" with " & "
    // followed by "B" gives "A & B".
    if (auto join = string_member(element, "joinphrase")) text += *join;
  }
  std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<MusicBrainzRelease> parse_musicbrainz_release(const json& document) {
  MusicBrainzRelease release;
  std::optional<std::string> id = string_member(document, "id");
  if (!id) return std::nullopt;
  release.id = *id;
  std::optional<std::string> title = string_member(document, "title");
  if (!title || is_unicode_blank(*title)) return std::nullopt;
  release.title = std::string(trim_unicode_white_space(*title));
  release.artist = join_artist_credit(member(document, "artist-credit"));
  std::optional<std::string> date = string_member(document, "date");
  // A date that is present but malformed does not reach this fallback; the year then stays empty.
  if (!date) date = string_member(document, "first-release-date");
  if (date) release.year = year_of_date(*date);
  release.release_group_id = string_member(member(document, "release-group"), "id");

  const json& media = member(document, "media");
  if (media.is_array()) {
    std::int64_t medium_count = 0;
    for (const json& medium : media) {
      // Counted before any skip, so a second medium without a position is disc 2 even if the first
      // has no track list.
      ++medium_count;
      std::int64_t disc = position_of(member(medium, "position")).value_or(medium_count);
      const json& tracks = member(medium, "tracks");
      if (!tracks.is_array()) continue;
      std::int64_t track_count = 0;
      for (const json& track : tracks) {
        // Skipped tracks use up a number too: if the first has no title, the next one defaults to
        // position 2.
        ++track_count;
        if (auto read = read_track(track, disc, track_count)) release.tracks.push_back(std::move(*read));
      }
    }
  }
  if (release.tracks.empty()) return std::nullopt;
  return release;
}

}  // namespace tamber::album_metadata
