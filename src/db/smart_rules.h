#pragma once
// Auto-updating playlists: which library tracks a stored rule selects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/database.h"
#include "shared/model/playlist.h"
#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber::db {

// One library track as rules see it (overrides applied, primary genre joined).
struct RuleCandidate {
  std::string path;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> genre;
  std::optional<std::string> primary_genre;
  std::optional<std::int64_t> year;
  std::optional<std::int64_t> bpm;
};

// Every track, in library order.
Result<std::vector<RuleCandidate>> load_rule_candidates(Connection& db);

// The same values as views of texts kept elsewhere, for a holder of compact
// rows.
struct RuleFields {
  std::string_view title;
  std::optional<std::string_view> artist;
  std::optional<std::string_view> album;
  std::optional<std::string_view> genre;
  std::optional<std::string_view> primary_genre;
  std::optional<std::int64_t> year;
  std::optional<std::int64_t> bpm;
};

// One rule's filters, prepared once and applied to one track at a time.
// Artists, albums and genres repeat over a library (neighbours in library
// order mostly share them): each distinct text is lower-cased or normalized
// once per matcher. The texts of the tracks must outlive the matcher.
class RuleMatcher {
 public:
  explicit RuleMatcher(const SavedPlaylistRule& rule);
  RuleMatcher(const RuleMatcher&) = delete;
  RuleMatcher& operator=(const RuleMatcher&) = delete;
  bool selects(const Track& track);
  bool selects(const RuleCandidate& candidate);
  bool selects(const RuleFields& fields);

 private:
  struct Memo {
    std::unordered_map<std::string_view, bool> seen;
    std::optional<std::pair<std::string_view, bool>> last;
  };
  template <class Item>
  bool selects_item(const Item& item);
  bool remembered(Memo& memo, std::string_view text, bool (RuleMatcher::*test)(std::string_view) const);
  bool has_search(std::string_view text) const;
  bool genre_passes(std::string_view text) const;

  SavedPlaylistRule rule_;
  std::optional<std::string_view> search_, artist_, vibe_;
  std::string search_key_;
  std::optional<std::string> genre_key_;
  Memo artist_memo_, album_memo_, genre_memo_;
};

// The paths of the candidates that pass every filter of the rule, in order.
std::vector<std::string> apply_playlist_rule(std::vector<RuleCandidate> candidates, const SavedPlaylistRule& rule);
// The same over candidates that serve several rules of one load.
std::vector<std::string> match_playlist_rule(const std::vector<RuleCandidate>& candidates,
                                             const SavedPlaylistRule& rule);

// The same over tracks already read by the library query, which carry the
// candidates' values in the same order: no second pass over the database.
std::vector<std::string> match_playlist_rule(const std::vector<Track>& tracks, const SavedPlaylistRule& rule);

// The canonical key genre filters compare ("R&B", "RnB" and "r & b" give
// "r&b"); none for a text of only blanks, hyphens, underscores and dashes.
std::optional<std::string> normalize_genre_key(std::string_view text);

// "slowdown", "cruise", "groove", "lift", "energy" or "chaos"; none at or
// below 0 BPM.
std::optional<std::string_view> vibe_label(std::int64_t bpm);

}  // namespace tamber::db
