/*
 * Finds a short text about an album by searching MusicBrainz for its release group and following
 * that group's links to Wikipedia. For a title variant, the searches that name an artist run
 * before the one with the title alone, and the first with an acceptable hit decides the release
 * group. Its relations give an article title, directly or through Wikidata, and the article's
 * summary is the preferred answer. Without a usable summary, a sentence is built from the search
 * result already held, with no further request. Both kinds of MusicBrainz request take a permit
 * from the same gate first.
 */
#include "album/album_info_lookup.h"

#include "album_metadata/album_match.h"
#include "album_metadata/json_members.h"
#include "album_metadata/lookup_request_texts.h"
#include "album_metadata/musicbrainz_fetch.h"
#include "album_metadata/release_record.h"
#include "album_metadata/request_gates.h"
#include "album_metadata/search_variants.h"
#include "shared/text.h"

namespace tamber::album {

namespace {

using album_metadata::MetadataHttpClient;
using album_metadata::StatusRule;
using album_metadata::last_segment;
using album_metadata::member;
using album_metadata::relation_resource;
using album_metadata::text_member;
using nlohmann::json;

// This lookup's row of the shared table.
const album_metadata::LookupRequestTexts& texts = album_metadata::kAlbumInfoRequestTexts;

// Lower is better when hits are compared. An unlisted type gets 7 and so still beats a hit with no
// type text, which gets 8.
int type_rank(const json& element) {
  const std::string* type = text_member(element, "primary-type");
  if (type == nullptr) return 8;
  std::string lower = lower_ascii(*type);
  if (lower == "album") return 0;
  if (lower == "ep") return 1;
  if (lower == "soundtrack") return 2;
  if (lower == "compilation") return 3;
  if (lower == "live") return 4;
  if (lower == "remix") return 5;
  if (lower == "single") return 6;
  return 7;
}

// The live flag comes from the secondary types, so the caller works it out first. Soundtracks and
// compilations ignore it, and an unlisted or absent type falls back to the neutral "release".
std::string kind_word(const json& element, bool live) {
  const std::string* type = text_member(element, "primary-type");
  std::string lower = type != nullptr ? lower_ascii(*type) : std::string();
  if (lower == "album") return live ? "live album" : "album";
  if (lower == "ep") return live ? "live EP" : "EP";
  if (lower == "single") return live ? "live single" : "single";
  if (lower == "soundtrack") return "soundtrack";
  if (lower == "compilation") return "compilation";
  return live ? "live release" : "release";
}

// An empty optional means that the relations lead to no article, which lets the caller fall back
// to its own sentence; an error means that the Wikidata request failed. A direct Wikipedia link
// wins because it costs no request.
Result<std::optional<std::string>> wikipedia_title(MetadataHttpClient& client,
                                                   const album_metadata::MetadataServices& services,
                                                   const std::vector<json>& relations) {
  if (const std::string* resource = relation_resource(relations, "wikipedia")) {
    std::string segment = last_segment(*resource);
    // The title is decoded here because page_summary encodes it again: "%C3%A9" left as it is
    // would be sent as "%25C3%25A9". If the decoded bytes are not valid UTF-8, the undecoded
    // segment is returned.
    std::string decoded = album_metadata::percent_decode(segment);
    return std::optional<std::string>(is_valid_utf8(decoded) ? decoded : segment);
  }
  const std::string* resource = relation_resource(relations, "wikidata");
  if (resource == nullptr) return std::optional<std::string>();
  std::string entity = last_segment(*resource);
  // Wikidata item ids start with "Q", so a link to something else ends here before a request is
  // spent on it.
  if (entity.empty() || entity.front() != 'Q') return std::optional<std::string>();
  std::string url = services.endpoints.wikidata + "/wiki/Special:EntityData/" +
                    album_metadata::percent_encode(entity) + ".json";
  TAMBER_ASSIGN_OR_RETURN(auto data, album_metadata::get_json_once(client, url, texts.wikidata,
                                                                    StatusRule::client_or_server_error));
  // The document files its data under the entity's own id, as in entities, Q42, sitelinks, enwiki,
  // title. The levels are not tested one by one; the string test below decides for the whole
  // chain.
  const json& title = member(member(member(member(member(data, "entities"), entity.c_str()), "sitelinks"),
                                    "enwiki"),
                             "title");
  if (!title.is_string()) return std::optional<std::string>();
  return std::optional<std::string>(title.get<std::string>());
}

// Takes the title by value because it is rewritten in place for the URL. The result is empty only
// when the reply has neither an extract nor a desktop page link; one of them is enough for an
// answer.
Result<std::optional<AlbumInfo>> page_summary(MetadataHttpClient& client,
                                              const album_metadata::MetadataServices& services,
                                              std::string title) {
  // Wikipedia writes spaces in page titles as underscores. This must come before the
  // percent-encoding, which would hide the spaces.
  for (char& c : title) {
    if (c == ' ') c = '_';
  }
  std::string url =
      services.endpoints.wikipedia + "/api/rest_v1/page/summary/" + album_metadata::percent_encode(title);
  TAMBER_ASSIGN_OR_RETURN(auto summary, album_metadata::get_json_once(client, url, texts.summary,
                                                                       StatusRule::client_or_server_error));
  const std::string* extract = text_member(summary, "extract");
  const std::string* page = text_member(member(member(summary, "content_urls"), "desktop"), "page");
  if (extract == nullptr && page == nullptr) return std::optional<AlbumInfo>();
  AlbumInfo info;
  if (extract != nullptr) info.description = *extract;
  if (page != nullptr) info.source_url = *page;
  info.source = "wikipedia";
  return std::optional<AlbumInfo>(std::move(info));
}

// Builds one phrase term of the search query, such as artist:"Some Name". The text is escaped so
// that a quote inside a title cannot end the phrase early.
std::string quoted_field(std::string_view field, std::string_view text) {
  return std::string(field) + ":\"" + album_metadata::escape_query_phrase(text) + "\"";
}

}  // namespace

// Turns one search result into a comparable hit, or rejects it when the score is absent, not an
// integer or below 80, or when there is no id. A missing title does not reject it; it is compared
// as an empty one.
std::optional<ReleaseGroupHit> parse_release_group_hit(const json& element, const std::string& query_title) {
  const json& score = member(element, "score");
  std::int64_t value = 0;
  if (score.is_number_unsigned()) {
    auto u = score.get<std::uint64_t>();
    // Checked before the cast, since a larger value would not fit the signed score.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    value = static_cast<std::int64_t>(u);
  } else if (score.is_number_integer()) {
    value = score.get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  if (value < 80) return std::nullopt;
  const std::string* id = text_member(element, "id");
  if (id == nullptr) return std::nullopt;
  const std::string* title = text_member(element, "title");
  ReleaseGroupHit hit;
  hit.type_rank = type_rank(element);
  hit.score = value;
  // The fallback for a missing title is a temporary string, and the trimmed text is used only
  // within this one expression, while that temporary still lives.
  hit.exact_title = lower_ascii(trim_unicode_white_space(title != nullptr ? *title : "")) == query_title;
  hit.id = *id;
  return hit;
}

// Trims and lower-cases the title once, as parse_release_group_hit expects, then keeps a running
// best. A value that is not an array gives no hit, so a caller holding an id may iterate over the
// groups.
std::optional<std::string> pick_release_group(const json& groups, const std::string& title) {
  if (!groups.is_array()) return std::nullopt;
  const std::string query = lower_ascii(trim_unicode_white_space(title));
  std::optional<ReleaseGroupHit> best;
  for (const json& element : groups) {
    auto hit = parse_release_group_hit(element, query);
    if (!hit) continue;
    // Exactness counts first, then type, then score. An exact single with score 85 beats an
    // inexact album with 100, and among exact hits an album with 85 beats an EP with 100. Because
    // of the >=, the later of two fully equal hits wins.
    if (!best || (hit->exact_title && !best->exact_title) ||
        (hit->exact_title == best->exact_title && hit->type_rank < best->type_rank) ||
        (hit->exact_title == best->exact_title && hit->type_rank == best->type_rank && hit->score >= best->score)) {
      best = std::move(hit);
    }
  }
  if (!best) return std::nullopt;
  return best->id;
}

// Needs a title that is not blank and an id, since the id makes the source link; the artist and
// the year are optional and merely shorten the sentence.
std::optional<AlbumInfo> describe_release_group(const json& element, const std::string& musicbrainz_base) {
  const std::string* raw_title = text_member(element, "title");
  if (raw_title == nullptr) return std::nullopt;
  std::string_view title = trim_unicode_white_space(*raw_title);
  if (title.empty()) return std::nullopt;
  bool live = false;
  const json& secondary = member(element, "secondary-types");
  if (secondary.is_array()) {
    for (const json& type : secondary) {
      if (type.is_string() && lower_ascii(type.get_ref<const std::string&>()) == "live") live = true;
    }
  }
  std::optional<std::string> artist = album_metadata::join_artist_credit(member(element, "artist-credit"));
  std::optional<std::string> year;
  // A date of "2004-03-09" gives "2004". One that year_of_date turns down drops the year clause,
  // not the whole description.
  if (const std::string* date = text_member(element, "first-release-date")) {
    if (album_metadata::year_of_date(*date)) year = date->substr(0, 4);
  }
  const std::string* id = text_member(element, "id");
  if (id == nullptr) return std::nullopt;

  // Each optional clause brings its own leading words, so a single with an artist but no year
  // reads "Title is a single by Artist." and the full stop is added last.
  std::string sentence = std::string(title) + " is a " + kind_word(element, live);
  if (artist) sentence += " by " + *artist;
  if (year) sentence += ", first released in " + *year;
  sentence += ".";
  AlbumInfo info;
  info.description = std::move(sentence);
  info.source_url = musicbrainz_base + "/release-group/" + std::string(trim_unicode_white_space(*id));
  info.source = "musicbrainz";
  return info;
}

// Title variants are tried in the order given, and the first description found ends the search. A
// variant is left for the next one when no query has an acceptable hit, or when its group yields
// neither a summary nor a sentence.
Result<std::optional<AlbumInfo>> lookup_album_info(const album_metadata::MetadataServices& services,
                                                   const std::string& album,
                                                   const std::optional<std::string>& artist) {
  std::vector<std::string> titles = album_metadata::album_title_variants(album);
  // Returns before the HTTP client is built, as there would be nothing to ask.
  if (titles.empty()) return std::optional<AlbumInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto client, album_metadata::build_metadata_http_client(services));
  std::vector<std::string> artists;
  // A blank artist counts as none, which leaves only the query by title.
  if (artist && !is_unicode_blank(*artist)) artists = album_metadata::split_artist_names(*artist);

  for (const std::string& title : titles) {
    std::vector<std::string> queries;
    // Two artist names make three queries: the title with the first name, the title with the
    // second, then the title alone. The broadest comes last so that it cannot win over a hit that
    // also matched an artist.
    for (const std::string& name : artists) {
      queries.push_back(quoted_field("releasegroup", title) + " AND " + quoted_field("artist", name));
    }
    queries.push_back(quoted_field("releasegroup", title));

    std::optional<json> chosen;
    std::string chosen_id;
    for (const std::string& query : queries) {
      album_metadata::GatePermit permit = album_metadata::album_info_request_gate().acquire();
      std::string url = services.endpoints.musicbrainz + "/ws/2/release-group/?query=" +
                        album_metadata::percent_encode(query) + "&fmt=json&limit=5";
      TAMBER_ASSIGN_OR_RETURN(auto reply, album_metadata::get_json_once(*client, url, texts.search,
                                                                         StatusRule::client_or_server_error));
      // Given back as soon as the reply is in, so that other users of the gate need not wait while
      // the hits are compared.
      permit.release();
      const json& groups = member(reply, "release-groups");
      auto id = pick_release_group(groups, title);
      if (!id) continue;
      // The pick returns only an id, so its element is found again here, the first one if the id
      // occurs twice. It is copied because the reply it lives in ends with this iteration, while
      // the fallback sentence needs it later.
      for (const json& element : groups) {
        const std::string* element_id = text_member(element, "id");
        if (element_id != nullptr && *element_id == *id) {
          chosen = element;
          break;
        }
      }
      chosen_id = *id;
      break;
    }
    if (!chosen) continue;

    std::vector<json> relations;
    {
      // The enclosing block limits the permit to this request; the Wikidata and Wikipedia requests
      // below run outside it. Only the relations are carried out of the block.
      album_metadata::GatePermit permit = album_metadata::album_info_request_gate().acquire();
      // The id as one path segment; real ids (UUIDs) pass unchanged.
      std::string url = services.endpoints.musicbrainz + "/ws/2/release-group/" +
                        album_metadata::percent_encode(chosen_id) + "?inc=url-rels&fmt=json";
      TAMBER_ASSIGN_OR_RETURN(auto reply, album_metadata::get_json_once(*client, url, texts.lookup,
                                                                         StatusRule::client_or_server_error));
      relations = album_metadata::relations_member(reply);
    }
    TAMBER_ASSIGN_OR_RETURN(auto wiki_title, wikipedia_title(*client, services, relations));
    if (wiki_title) {
      TAMBER_ASSIGN_OR_RETURN(auto summary, page_summary(*client, services, *wiki_title));
      if (summary) return summary;
    }
    // Reached when there is no article title or the summary was empty. It describes the element
    // from the search, not the reply to the second request, from which only the relations were
    // kept.
    if (auto composed = describe_release_group(*chosen, services.endpoints.musicbrainz)) {
      return std::optional<AlbumInfo>(std::move(composed));
    }
  }
  return std::optional<AlbumInfo>();
}

}  // namespace tamber::album
