/*
 * Turns an album's title, artist and tracks into a decision about which MusicBrainz release it is.
 * match_album_to_release drives the work: each title variant is searched, each new id is looked
 * up, and the usable releases go to decide_album_match, which scores and ranks them without any
 * request. Searches and lookups both take a permit from the shared MusicBrainz gate before they
 * send. Metadata overrides are built only for a match that passes both thresholds.
 */
#include "album_metadata/album_match.h"

#include <algorithm>
#include <set>

#include "album_metadata/musicbrainz_fetch.h"
#include "album_metadata/request_gates.h"
#include "album_metadata/search_variants.h"
#include "shared/text.h"

namespace tamber::album_metadata {

namespace {

constexpr const char* kNoCandidates = "No MusicBrainz release candidates were found for this album.";
constexpr const char* kNoUsableRelease = "No usable MusicBrainz release data was returned for this album.";
constexpr const char* kNotConfident = "No confident MusicBrainz match was found for this album.";
constexpr const char* kAmbiguous =
    "Multiple MusicBrainz releases looked similarly plausible, so Tamber left your imported tags untouched.";
constexpr const char* kMatched = "Metadata refreshed from MusicBrainz.";

// A signed integer; 0 when absent, not an integer or out of range.
std::int64_t score_of(const nlohmann::json& element) {
  if (!element.is_object()) return 0;
  auto it = element.find("score");
  if (it == element.end()) return 0;
  // The unsigned case has to come first, because the JSON library's is_number_integer is also true
  // for unsigned numbers. A value above INT64_MAX would not fit the signed result, so it counts as
  // 0.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// Empty for a non-object, a missing or non-string id, or one of white space alone; the search
// skips empty ids.
std::string id_of(const nlohmann::json& element) {
  if (!element.is_object()) return {};
  auto it = element.find("id");
  if (it == element.end() || !it->is_string()) return {};
  return std::string(trim_unicode_white_space(it->get_ref<const std::string&>()));
}

}  // namespace

// The order of the two passes matters: escaping quotes first would let the second pass double the
// backslashes just added. For example, a backslash followed by a quote becomes two backslashes and
// the quote after the first pass, then three backslashes and the quote after the second.
std::string escape_query_phrase(std::string_view text) {
  std::string doubled;
  for (char c : text) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string out;
  for (char c : doubled) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

Result<std::vector<std::string>> search_release_candidates(MetadataHttpClient& client,
                                                           const MetadataServices& services,
                                                           const std::string& title,
                                                           const std::optional<std::string>& album_artist) {
  const std::string title_query = "release:\"" + escape_query_phrase(title) + "\"";
  std::vector<std::string> queries;
  if (album_artist) {
    // One query for each name, so a release credited to just one of several artists can still be
    // found.
    for (const std::string& name : split_artist_names(*album_artist)) {
      queries.push_back(title_query + " AND artist:\"" + escape_query_phrase(name) + "\"");
    }
  }
  // The query without an artist goes last, so ids found with the artist stand earlier in the list.
  // With two artist names there are three queries of up to 8 releases, hence at most 24 ids for a
  // title.
  queries.push_back(title_query);

  std::vector<std::string> candidates;
  std::set<std::string> seen;
  std::optional<Error> latest_failure;
  for (const std::string& query : queries) {
    // The permit lives to the end of this pass, so it also covers the pauses between retries, and
    // it is given back before the next query asks for one.
    GatePermit permit = musicbrainz_request_gate().acquire();
    std::string url =
        services.endpoints.musicbrainz + "/ws/2/release/?query=" + percent_encode(query) + "&fmt=json&limit=8";
    auto reply = musicbrainz_get_json(client, url, "MusicBrainz release search", services.sleep);
    if (!reply.ok()) {
      // One failed query does not stop the others; the error is kept in case nothing is found at
      // all.
      latest_failure = std::move(reply).error();
      continue;
    }
    auto releases = reply->find("releases");
    if (reply->is_object() && releases != reply->end() && releases->is_array()) {
      for (const auto& element : *releases) {
        std::string id = id_of(element);
        // An id is marked as seen only when it is accepted. A release scored 65 in one query and
        // 90 in a later one is skipped at first and taken the second time.
        if (score_of(element) < 70 || id.empty() || seen.count(id) > 0) continue;
        seen.insert(id);
        candidates.push_back(std::move(id));
      }
    }
  }
  // A later query that is answered but brings no candidate does not clear an earlier failure, so
  // an empty list means that every query was answered.
  if (candidates.empty() && latest_failure) return std::move(*latest_failure);
  return candidates;
}

Result<std::optional<MusicBrainzRelease>> lookup_release(MetadataHttpClient& client,
                                                         const MetadataServices& services,
                                                         const std::string& release_id) {
  GatePermit permit = musicbrainz_request_gate().acquire();
  // The id as one path segment: real ids (UUIDs) pass unchanged, and a
  // stray "/", "?" or "#" cannot redirect the request.
  std::string url = services.endpoints.musicbrainz + "/ws/2/release/" + percent_encode(release_id) +
                    "?inc=recordings+artist-credits&fmt=json";
  auto reply = musicbrainz_get_json(client, url, "MusicBrainz release lookup", services.sleep);
  if (!reply.ok()) return std::move(reply).error();
  return parse_musicbrainz_release(*reply);
}

// The confidence test comes first, so a weak best is no_match however far ahead it is. For
// example, 0.90 against 0.85 leads by only 0.05 and is ambiguous, while a lone 0.75 is compared
// with 0, leads by 0.75 and is matched.
AlbumMetadataRefreshStatus classify_match(double best, double second) {
  if (best < kMatchConfidence) return AlbumMetadataRefreshStatus::no_match;
  if (best - second < kMatchLead) return AlbumMetadataRefreshStatus::ambiguous;
  return AlbumMetadataRefreshStatus::matched;
}

AlbumMatchOutcome decide_album_match(const MetadataServices& services, const std::string& album,
                                     const std::optional<std::string>& album_artist,
                                     const std::vector<Track>& tracks,
                                     const std::vector<MusicBrainzRelease>& releases) {
  AlbumMatchOutcome outcome;
  // Both early returns leave the status at its default, no_match, and the confidence unset.
  if (releases.empty()) {
    outcome.message = kNoCandidates;
    return outcome;
  }
  struct Scored {
    // Points into the caller's releases, which must stay unchanged while the ranking is in use.
    const MusicBrainzRelease* release;
    ReleaseScore score;
  };
  std::vector<Scored> scored;
  for (const auto& release : releases) {
    // A release for which scoring gives nothing is left out of the ranking, so it cannot count as
    // the runner-up either.
    if (auto score = score_release_candidate(album, album_artist, tracks, release)) {
      scored.push_back({&release, std::move(*score)});
    }
  }
  // Highest score first. The stable sort leaves equal scores in lookup order; such a tie has a
  // lead of 0 and so cannot end as matched.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score.score > b.score.score; });
  if (scored.empty()) {
    outcome.message = kNoUsableRelease;
    return outcome;
  }
  const Scored& best = scored.front();
  const double best_score = best.score.score;
  const double second_score = scored.size() > 1 ? scored[1].score.score : 0.0;
  // The confidence and the release's details are filled in before the verdict, so no_match and
  // ambiguous outcomes also name the best candidate.
  outcome.confidence = best_score;
  outcome.release_title = best.release->title;
  outcome.release_artist = best.release->artist;
  outcome.source_url = services.endpoints.musicbrainz + "/release/" + best.release->id;
  outcome.status = classify_match(best_score, second_score);
  switch (outcome.status) {
    case AlbumMetadataRefreshStatus::no_match: outcome.message = kNotConfident; break;
    case AlbumMetadataRefreshStatus::ambiguous: outcome.message = kAmbiguous; break;
    default:
      outcome.message = kMatched;
      outcome.overrides = build_metadata_overrides(best_score, *best.release, best.score.pairs);
      break;
  }
  return outcome;
}

Result<AlbumMatchOutcome> match_album_to_release(const MetadataServices& services, const std::string& album,
                                                 const std::optional<std::string>& album_artist,
                                                 const std::vector<Track>& tracks) {
  std::vector<std::string> titles = album_title_variants(album);
  TAMBER_ASSIGN_OR_RETURN(auto client, build_musicbrainz_client(services));
  // Shared by all title variants, because different variants can find the same release. Without it
  // that release would be looked up twice and then tie with itself, which would make the result
  // ambiguous.
  std::set<std::string> looked_up;
  std::vector<MusicBrainzRelease> releases;
  for (const std::string& title : titles) {
    // An error from any search or lookup ends the whole match, and releases already collected are
    // dropped.
    TAMBER_ASSIGN_OR_RETURN(auto ids, search_release_candidates(*client, services, title, album_artist));
    for (const std::string& id : ids) {
      if (!looked_up.insert(id).second) continue;
      TAMBER_ASSIGN_OR_RETURN(auto release, lookup_release(*client, services, id));
      // An unusable release is skipped without an error. When all of them are, the list stays
      // empty and the outcome is the one for no candidates.
      if (release) releases.push_back(std::move(*release));
    }
  }
  return decide_album_match(services, album, album_artist, tracks, releases);
}

}  // namespace tamber::album_metadata
