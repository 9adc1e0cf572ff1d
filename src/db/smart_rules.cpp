#include "db/smart_rules.h"

#include <unicode/utf8.h>

#include "shared/text.h"

namespace tamber::db {
namespace {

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

// The five filters over candidates or tracks (the fields share their names
// and values: both come from the same joins in the same order).
template <class Item>
std::vector<std::string> match_rule_over(const std::vector<Item>& items, const SavedPlaylistRule& rule) {
  const auto search = in_force(rule.search);
  const std::string search_key = search ? lower_unicode(*search) : std::string();
  const auto artist = in_force(rule.artist);
  const std::optional<std::string> genre_key = rule.genre ? normalize_genre_key(*rule.genre) : std::nullopt;
  const auto vibe = in_force(rule.vibe);

  std::vector<std::string> out;
  for (const auto& c : items) {
    if (search) {
      auto contains = [&](const auto& field) {
        const auto& f = as_optional(field);
        return f && lower_unicode(*f).find(search_key) != std::string::npos;
      };
      if (!contains(c.title) && !contains(c.artist) && !contains(c.album)) continue;
    }
    if (artist && (!c.artist || *c.artist != *artist)) continue;
    if (genre_key) {
      const std::optional<std::string>& effective = c.primary_genre ? c.primary_genre : c.genre;
      if (!effective || !genre_matches(*effective, *genre_key)) continue;
    }
    if (vibe) {
      if (!c.bpm) continue;
      const auto label = vibe_label(*c.bpm);
      if (!label || *label != *vibe) continue;
    }
    if (rule.year_from || rule.year_to) {
      if (!c.year) continue;
      if (rule.year_from && *c.year < *rule.year_from) continue;
      if (rule.year_to && *c.year > *rule.year_to) continue;
    }
    out.push_back(c.path);
  }
  return out;
}

bool is_dash(UChar32 c) { return c == '-' || c == '_' || c == 0x2010 || c == 0x2011 || c == 0x2013 || c == 0x2014; }

}  // namespace

Result<std::vector<RuleCandidate>> load_rule_candidates(Connection& db) {
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query(kCandidateQuery));
  return stmt.all(map_candidate);
}

std::optional<std::string_view> vibe_label(std::int64_t bpm) {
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
      mapped.append(lowered, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
  }
  std::string key = collapse_unicode_white_space(mapped);
  if (key.size() >= 4 && key.compare(0, 4, "and ") == 0) key.erase(0, 4);
  if (key.size() >= 4 && key.compare(key.size() - 4, 4, " and") == 0) key.erase(key.size() - 4);
  if (key.empty()) return std::nullopt;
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
