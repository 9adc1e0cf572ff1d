/*
 * Decides which library tracks a saved playlist rule selects and returns their paths.
 * load_rule_candidates reads the tracks with overrides applied; match_playlist_rule then builds
 * one RuleMatcher from the rule and runs the items through selects_item in their given order.
 * Filters combine with AND, and a filter that is missing or blank restricts nothing. Genre texts
 * pass through normalize_genre_key on the rule's side and on the track's, so spelling variants
 * meet at one key.
 */
#include "db/smart_rules.h"

#include <unicode/utf8.h>

#include <unordered_map>

#include "shared/text.h"

namespace tamber::db {
namespace {

// map_candidate reads these columns by position, so the select list and its indexes must change
// together. The genre join uses the same artist fallback chain as the sort: an override artist
// outranks the file's album artist, and missing names become '', the key write_album_primary_genre
// stores for an absent artist. The path comes last to settle ties.
constexpr std::string_view kCandidateQuery =
    "SELECT t.path, COALESCE(tmo.title, t.title) AS title, COALESCE(tmo.artist, t.artist) AS artist, "
    "COALESCE(tmo.album, t.album) AS album, COALESCE(tmo.genre, t.genre) AS genre, apg.primary_genre, "
    "COALESCE(tmo.year, t.year) AS year, CAST(ROUND(COALESCE(tmo.bpm, t.bpm)) AS INTEGER) AS bpm "
    "FROM tracks t "
    "LEFT JOIN track_metadata_overrides tmo ON tmo.track_path = t.path "
    "LEFT JOIN album_primary_genres apg ON apg.album = COALESCE(tmo.album, t.album, '') "
    "AND apg.album_artist = COALESCE(tmo.album_artist, tmo.artist, t.album_artist, t.artist, '') "
    "ORDER BY COALESCE(tmo.album_artist, tmo.artist, t.album_artist, t.artist, '') ASC, "
    "COALESCE(tmo.album, t.album, '') ASC, COALESCE(tmo.disc_number, t.disc_number, 0) ASC, "
    "COALESCE(tmo.track_number, t.track_number, 0) ASC, COALESCE(tmo.title, t.title) ASC, t.path ASC";

Result<RuleCandidate> map_candidate(const Row& row) {
  RuleCandidate c;
  TAMBER_ASSIGN_OR_RETURN(c.path, row.get<std::string>(0));
  TAMBER_ASSIGN_OR_RETURN(c.title, row.get<std::optional<std::string>>(1));
  TAMBER_ASSIGN_OR_RETURN(c.artist, row.get<std::optional<std::string>>(2));
  TAMBER_ASSIGN_OR_RETURN(c.album, row.get<std::optional<std::string>>(3));
  TAMBER_ASSIGN_OR_RETURN(c.genre, row.get<std::optional<std::string>>(4));
  TAMBER_ASSIGN_OR_RETURN(c.primary_genre, row.get<std::optional<std::string>>(5));
  TAMBER_ASSIGN_OR_RETURN(c.year, row.get<std::optional<std::int64_t>>(6));
  TAMBER_ASSIGN_OR_RETURN(c.bpm, row.get<std::optional<std::int64_t>>(7));
  return c;
}

// A rule text in force: present and not blank; trimmed.
std::optional<std::string_view> in_force(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  std::string_view t = trim_unicode_white_space(*field);
  if (t.empty()) return std::nullopt;
  return t;
}

// Splits the text at commas, slashes and semicolons and compares the normalized parts with the
// key, so "Rock; R&B / Soul" matches "r&b". The loop runs one step past the last character to
// close the final part; blank parts have no key and are skipped.
bool genre_matches(std::string_view effective, const std::string& key) {
  size_t start = 0;
  for (size_t i = 0; i <= effective.size(); ++i) {
    if (i == effective.size() || effective[i] == ',' || effective[i] == '/' || effective[i] == ';') {
      if (auto part = normalize_genre_key(effective.substr(start, i - start)); part && *part == key) return true;
      start = i + 1;
    }
  }
  return false;
}

const std::optional<std::string>& as_optional(const std::optional<std::string>& v) { return v; }
std::optional<std::string_view> as_optional(const std::string& v) { return std::string_view(v); }
std::optional<std::string_view> as_optional(std::string_view v) { return v; }

// The matcher lives only for this call, while the items are held by reference, so the views in its
// memos stay valid.
template <class Item>
std::vector<std::string> match_rule_over(const std::vector<Item>& items, const SavedPlaylistRule& rule) {
  RuleMatcher matcher(rule);
  std::vector<std::string> out;
  for (const auto& c : items) {
    if (matcher.selects(c)) out.push_back(c.path);
  }
  return out;
}

}  // namespace

// The views point into the matcher's own copy of the rule.
RuleMatcher::RuleMatcher(const SavedPlaylistRule& rule) : rule_(rule) {
  search_ = in_force(rule_.search);
  if (search_) search_key_ = lower_unicode(*search_);
  artist_ = in_force(rule_.artist);
  // A rule genre such as "-" has no key, which leaves the genre filter off instead of matching
  // nothing.
  if (rule_.genre) genre_key_ = normalize_genre_key(*rule_.genre);
  vibe_ = in_force(rule_.vibe);
}

bool RuleMatcher::remembered(Memo& memo, std::string_view text, bool (RuleMatcher::*test)(std::string_view) const) {
  // Neighbouring tracks often share a text, so a repeat of the previous one is answered by a
  // comparison, without hashing. Otherwise the map is asked, and the test runs only for a text it
  // has not seen.
  if (memo.last && memo.last->first == text) return memo.last->second;
  auto [at, fresh] = memo.seen.try_emplace(text, false);
  if (fresh) at->second = (this->*test)(text);
  memo.last.emplace(text, at->second);
  return at->second;
}

bool RuleMatcher::has_search(std::string_view text) const {
  return lower_unicode(text).find(search_key_) != std::string::npos;
}

bool RuleMatcher::genre_passes(std::string_view text) const { return genre_matches(text, *genre_key_); }

template <class Item>
bool RuleMatcher::selects_item(const Item& c) {
  if (search_) {
    const auto& title = as_optional(c.title);
    if (!(title && has_search(*title)) && !(c.artist && remembered(artist_memo_, *c.artist, &RuleMatcher::has_search)) &&
        !(c.album && remembered(album_memo_, *c.album, &RuleMatcher::has_search)))
      return false;
  }
  // The comparison is exact and case-sensitive; only the rule's side has been trimmed.
  if (artist_ && (!c.artist || *c.artist != *artist_)) return false;
  if (genre_key_) {
    // An album's primary genre replaces the track's genre entirely; the two are not combined. Both
    // branches are lvalues of one type, so this binds to the item's own field: a copy would leave
    // genre_memo_ with views of a dead string.
    const auto& effective = c.primary_genre ? c.primary_genre : c.genre;
    if (!effective || !remembered(genre_memo_, *effective, &RuleMatcher::genre_passes)) return false;
  }
  if (vibe_) {
    if (!c.bpm) return false;
    const auto label = vibe_label(*c.bpm);
    if (!label || *label != *vibe_) return false;
  }
  if (rule_.year_from || rule_.year_to) {
    // Both bounds are inclusive, and one bound is enough to exclude tracks without a year.
    if (!c.year) return false;
    if (rule_.year_from && *c.year < *rule_.year_from) return false;
    if (rule_.year_to && *c.year > *rule_.year_to) return false;
  }
  return true;
}

bool RuleMatcher::selects(const Track& track) { return selects_item(track); }
bool RuleMatcher::selects(const RuleCandidate& candidate) { return selects_item(candidate); }
bool RuleMatcher::selects(const RuleFields& fields) { return selects_item(fields); }

namespace {

bool is_dash(UChar32 c) { return c == '-' || c == '_' || c == 0x2010 || c == 0x2011 || c == 0x2013 || c == 0x2014; }

}  // namespace

Result<std::vector<RuleCandidate>> load_rule_candidates(Connection& db) {
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query(kCandidateQuery));
  return stmt.all(map_candidate);
}

std::optional<std::string_view> vibe_label(std::int64_t bpm) {
  // Each limit belongs to the next label: 89 is "slowdown", 90 is "cruise", 145 is "chaos".
  if (bpm <= 0) return std::nullopt;
  if (bpm < 90) return "slowdown";
  if (bpm < 110) return "cruise";
  if (bpm < 120) return "groove";
  if (bpm < 130) return "lift";
  if (bpm < 145) return "energy";
  return "chaos";
}

std::optional<std::string> normalize_genre_key(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  const std::string lowered = lower_unicode_each_char(trimmed);
  std::string mapped;
  mapped.reserve(lowered.size() + 8);
  const auto* s = reinterpret_cast<const uint8_t*>(lowered.data());
  const int32_t n = static_cast<int32_t>(lowered.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c == '&') {
      mapped += " and ";
    } else if (is_dash(c)) {
      mapped += ' ';
    } else {
      // Copies the original bytes, so characters without a special mapping, ill-formed ones
      // included, pass through unchanged.
      mapped.append(lowered, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
  }
  std::string key = collapse_unicode_white_space(mapped);
  // Drops a joining word left at either end: "& Soul" becomes "and soul", then "soul". The space
  // in the pattern protects words such as "andean".
  if (key.size() >= 4 && key.compare(0, 4, "and ") == 0) key.erase(0, 4);
  if (key.size() >= 4 && key.compare(key.size() - 4, 4, " and") == 0) key.erase(key.size() - 4);
  if (key.empty()) return std::nullopt;
  // Aliases are checked last, on the collapsed key: "R&B" has become "r and b" by now, and
  // "Drum-n-Bass" has become "drum n bass".
  if (key == "rnb" || key == "r and b") return std::string("r&b");
  if (key == "drum n bass" || key == "drum and base") return std::string("drum and bass");
  return key;
}


std::vector<std::string> apply_playlist_rule(std::vector<RuleCandidate> candidates, const SavedPlaylistRule& rule) {
  return match_playlist_rule(candidates, rule);
}

std::vector<std::string> match_playlist_rule(const std::vector<RuleCandidate>& candidates,
                                             const SavedPlaylistRule& rule) {
  return match_rule_over(candidates, rule);
}

std::vector<std::string> match_playlist_rule(const std::vector<Track>& tracks, const SavedPlaylistRule& rule) {
  return match_rule_over(tracks, rule);
}

}  // namespace tamber::db
