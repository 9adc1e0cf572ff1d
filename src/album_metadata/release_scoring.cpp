/*
 * Rates how well one release fits a local album and turns a match into override rows.
 * score_release_candidate pairs the tracks by disc and number or, if that fails for any track, by
 * sorted order, and then adds up weighted shares for titles, artist, discs, numbering and
 * durations. Text is compared in the form normalize_match_text gives it, both for similarity and
 * for breaking ties in the sort. The pairs point into the caller's track list and the release, so
 * both must stay alive and unmoved until build_metadata_overrides has copied what it needs.
 */
#include "album_metadata/release_scoring.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "shared/text.h"

namespace tamber::album_metadata {

namespace {

// Decides which characters survive normalisation. The number categories beyond decimal digits keep
// signs such as "²" and "½".
bool is_letter_or_digit(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// The words are views into `normalized`, which must outlive the set. Repeated words count once.
std::set<std::string_view> word_set(std::string_view normalized) {
  std::set<std::string_view> words;
  for (std::string_view word : split_any(normalized, " ")) {
    if (!word.empty()) words.insert(word);
  }
  return words;
}

// A track without a disc number counts as disc 1 in pairing, sorting and scoring alike.
std::int64_t local_disc(const Track& t) { return t.disc_number.value_or(1); }

// Lengths of 200 and 204 seconds differ by 4 and give 0.7. An unknown length (0.4 or 0.5) is rated
// above a known gap of 6 seconds or more, which gives 0.35 at best.
double duration_closeness(const Track& local, const MusicBrainzReleaseTrack& release) {
  if (!release.length_seconds) return 0.4;
  if (!local.duration_seconds) return 0.5;
  std::uint64_t a = *local.duration_seconds;
  std::uint64_t b = *release.length_seconds;
  // The smaller value is subtracted from the larger because an unsigned difference below zero
  // would wrap round.
  std::uint64_t difference = a > b ? a - b : b - a;
  if (difference < 3) return 1.0;
  if (difference < 6) return 0.7;
  if (difference < 11) return 0.35;
  return 0.0;
}

// All or nothing: a single local track without a usable number or a counterpart empties the
// result, which sends the caller to pair_by_order. If release tracks share disc and position, the
// last one stays in the index.
std::vector<TrackPair> pair_by_number(const std::vector<Track>& tracks, const MusicBrainzRelease& release) {
  std::map<std::pair<std::int64_t, std::int64_t>, const MusicBrainzReleaseTrack*> index;
  for (const auto& track : release.tracks) index[{track.disc, track.position}] = &track;
  std::vector<TrackPair> pairs;
  for (const Track& local : tracks) {
    if (!local.track_number || *local.track_number < 1) return {};
    auto it = index.find({local_disc(local), *local.track_number});
    if (it == index.end()) return {};
    pairs.push_back({&local, it->second});
  }
  return pairs;
}

std::vector<TrackPair> pair_by_order(const std::vector<Track>& tracks, const MusicBrainzRelease& release) {
  std::vector<const Track*> locals;
  for (const Track& t : tracks) locals.push_back(&t);
  std::vector<const MusicBrainzReleaseTrack*> remotes;
  for (const auto& t : release.tracks) remotes.push_back(&t);
  // Only pointers are sorted, so the caller's lists keep their order.
  std::stable_sort(locals.begin(), locals.end(),
                   [](const Track* x, const Track* y) { return compare_local_tracks(*x, *y); });
  std::stable_sort(remotes.begin(), remotes.end(), [](const auto* x, const auto* y) {
    return compare_release_tracks(*x, *y);
  });
  std::vector<TrackPair> pairs;
  for (std::size_t i = 0; i < locals.size() && i < remotes.size(); ++i) pairs.push_back({locals[i], remotes[i]});
  return pairs;
}

}  // namespace

std::string normalize_match_text(std::string_view text) {
  std::string out;
  bool last_was_space = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves `i` past one whole character and sets `c` negative for malformed UTF-8, which
    // then acts as a separator. For "Don't  Stop!" the result is "don t stop".
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && is_letter_or_digit(c)) {
      out += lower_unicode_each_char(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      last_was_space = false;
    } else if (!out.empty() && !last_was_space) {
      out += ' ';
      last_was_space = true;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

double text_similarity(std::string_view a, std::string_view b) {
  std::string x = normalize_match_text(a);
  std::string y = normalize_match_text(b);
  if (x.empty() || y.empty()) return 0.0;
  if (x == y) return 1.0;
  // This looks at characters, not words, so "art" and "heart" also give 0.7.
  if (x.find(y) != std::string::npos || y.find(x) != std::string::npos) return 0.7;
  auto wx = word_set(x);
  auto wy = word_set(y);
  std::size_t both = 0;
  for (auto w : wx) both += wy.count(w);
  std::size_t either = wx.size() + wy.size() - both;
  // Both texts are non-empty here, so there is at least one word to divide by. "abbey road live"
  // and "live at abbey lane" share 2 of 5 different words, which gives 0.4.
  return static_cast<double>(both) / static_cast<double>(either);
}

bool compare_release_tracks(const MusicBrainzReleaseTrack& x, const MusicBrainzReleaseTrack& y) {
  if (x.disc != y.disc) return x.disc < y.disc;
  if (x.position != y.position) return x.position < y.position;
  return normalize_match_text(x.title) < normalize_match_text(y.title);
}

bool compare_local_tracks(const Track& x, const Track& y) {
  if (local_disc(x) != local_disc(y)) return local_disc(x) < local_disc(y);
  // Unnumbered tracks sort behind those numbered below 9999; title and then path settle what is
  // still equal.
  std::int64_t nx = x.track_number.value_or(9999);
  std::int64_t ny = y.track_number.value_or(9999);
  if (nx != ny) return nx < ny;
  std::string tx = normalize_match_text(x.title);
  std::string ty = normalize_match_text(y.title);
  if (tx != ty) return tx < ty;
  return x.path < y.path;
}

std::optional<ReleaseScore> score_release_candidate(std::string_view album,
                                                    const std::optional<std::string>& album_artist,
                                                    const std::vector<Track>& tracks,
                                                    const MusicBrainzRelease& release) {
  if (tracks.size() != release.tracks.size()) return std::nullopt;
  ReleaseScore result;
  result.pairs = pair_by_number(tracks, release);
  // The track counts are equal at this point, so a different size means that pairing by number
  // gave up.
  if (result.pairs.size() != tracks.size()) result.pairs = pair_by_order(tracks, release);

  // The largest possible shares add up to 1: 0.26 title, 0.2 artist, 0.18 flat, 0.08 discs, 0.14
  // numbering, 0.1 track titles and 0.04 durations.
  double score = 0.26 * text_similarity(album, release.title);
  // An unknown local artist earns a flat 0.12, as much as a similarity of 0.6 would. A known one
  // earns nothing if the release names no artist.
  if (!album_artist) {
    score += 0.12;
  } else if (release.artist) {
    score += 0.2 * text_similarity(*album_artist, *release.artist);
  }
  // The same for each release that gets this far, since other track counts were turned away above.
  score += 0.18;

  std::set<std::int64_t> local_discs;
  for (const Track& t : tracks) local_discs.insert(local_disc(t));
  std::set<std::int64_t> release_discs;
  for (const auto& t : release.tracks) release_discs.insert(t.disc);
  // Only the number of different discs is compared: discs 1 and 2 match discs 2 and 3.
  score += local_discs.size() == release_discs.size() ? 0.08 : 0.0;

  const auto& pairs = result.pairs;
  if (!pairs.empty()) {
    const auto count = static_cast<double>(pairs.size());
    std::size_t agreeing = 0;
    double titles = 0.0;
    double durations = 0.0;
    for (const TrackPair& pair : pairs) {
      bool disc_agrees = local_disc(*pair.local) == pair.release->disc;
      // A local track without a number cannot contradict the release, so its disc alone decides.
      bool number_agrees = !pair.local->track_number || *pair.local->track_number == pair.release->position;
      if (disc_agrees && number_agrees) ++agreeing;
      titles += text_similarity(pair.local->title, pair.release->title);
      durations += duration_closeness(*pair.local, *pair.release);
    }
    // Each sum is divided by the number of pairs, so album size does not matter: 8 agreeing tracks
    // of 10 add 0.112.
    score += 0.14 * static_cast<double>(agreeing) / count;
    score += 0.1 * titles / count;
    score += 0.04 * durations / count;
  }
  result.score = score;
  return result;
}

// Gives one row per pair, in pair order, with the same confidence in each. Titles and numbers come
// from the release; the local artist, album artist and year remain only where the release has
// none.
std::vector<MetadataOverrideRow> build_metadata_overrides(double confidence, const MusicBrainzRelease& release,
                                                          std::vector<TrackPair> pairs) {
  std::vector<MetadataOverrideRow> rows;
  rows.reserve(pairs.size());
  for (const TrackPair& pair : pairs) {
    const Track& local = *pair.local;
    const MusicBrainzReleaseTrack& track = *pair.release;
    MetadataOverrideRow row;
    row.track_path = local.path;
    row.title = track.title;
    row.artist = track.artist ? track.artist : local.artist;
    row.album = release.title;
    row.album_artist = release.artist ? release.artist : local.album_artist;
    row.disc_number = track.disc;
    row.track_number = track.position;
    row.year = release.year ? release.year : local.year;
    row.recording_mbid = track.recording_id;
    row.release_track_mbid = track.track_id;
    row.release_mbid = release.id;
    row.release_group_mbid = release.release_group_id;
    row.confidence = confidence;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tamber::album_metadata
