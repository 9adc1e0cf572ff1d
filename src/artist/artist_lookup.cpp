/*
 * Finds an artist on MusicBrainz by name and gathers a description, gender or photo address from
 * there, Wikidata and Wikipedia. Both lookup_artist_info and lookup_artist_image start from
 * search_musicbrainz_artist, whose URL relations lead on to a Wikidata entity or a Wikipedia
 * title. They try their sources in a fixed order and stop at the first that serves. Absence is an
 * empty optional and a failed request is an error, except for a page summary in
 * lookup_artist_info, which is reported and passed over.
 */
#include "artist/artist_lookup.h"

#include <iostream>

#include "album_metadata/album_match.h"
#include "album_metadata/json_members.h"
#include "album_metadata/lookup_request_texts.h"
#include "album_metadata/musicbrainz_fetch.h"
#include "album_metadata/release_scoring.h"
#include "album_metadata/request_gates.h"
#include "album_metadata/search_variants.h"
#include "shared/text.h"

namespace tamber::artist {

namespace {

using album_metadata::MetadataHttpClient;
using album_metadata::MetadataServices;
using album_metadata::StatusRule;
using album_metadata::last_segment;
using album_metadata::member;
using album_metadata::relation_resource;
using album_metadata::text_member;
using nlohmann::json;

// This lookup's row of the shared table.
const album_metadata::LookupRequestTexts& texts = album_metadata::kArtistInfoRequestTexts;

// The result points into `value`, so the document has to outlive it. The contains test comes first
// because at() throws for a path that isn't there.
const std::string* string_at(const json& value, const json::json_pointer& pointer) {
  if (!value.contains(pointer)) return nullptr;
  const json& found = value.at(pointer);
  return found.is_string() ? &found.get_ref<const std::string&>() : nullptr;
}

// A pointer of fixed segments with one id among them, escaped as pointers
// require.
json::json_pointer pointer_of(std::initializer_list<std::string> segments) {
  // Each string is appended as one raw token, so a slash inside an id stays part of that token and
  // can't open a further level.
  json::json_pointer pointer;
  for (const auto& s : segments) pointer /= s;
  return pointer;
}

// The Q-id of the first wikidata relation, when it has a usable one.
std::optional<std::string> wikidata_id(const std::vector<json>& relations) {
  const std::string* resource = relation_resource(relations, "wikidata");
  if (resource == nullptr) return std::nullopt;
  std::string id = last_segment(*resource);
  // The empty test comes first, since front() on an empty string is undefined. A segment such as
  // Q2831 passes; one without the capital Q counts as no id.
  if (id.empty() || id.front() != 'Q') return std::nullopt;
  return id;
}

Result<json> fetch_wikidata_entity(MetadataHttpClient& client, const MetadataServices& services,
                                   const std::string& id) {
  // The id as one path segment; real ids (Q and digits) pass unchanged.
  std::string url =
      services.endpoints.wikidata + "/wiki/Special:EntityData/" + album_metadata::percent_encode(id) + ".json";
  return album_metadata::get_json_once(client, url, texts.wikidata, StatusRule::outside_2xx);
}

// Spaces become underscores before the encoding, as in Wikipedia's own page addresses: "Miles
// Davis" is encoded as Miles_Davis.
std::string encoded_title(std::string title) {
  for (char& c : title) {
    if (c == ' ') c = '_';
  }
  return album_metadata::percent_encode(title);
}

// A lower rank is better. A type outside the list gets 4, ahead of a character at 5, and an
// element without a type comes last with 6.
int artist_type_rank(const json& element) {
  const std::string* type = text_member(element, "type");
  if (type == nullptr) return 6;
  std::string lower = lower_ascii(*type);
  if (lower == "person") return 0;
  if (lower == "group") return 1;
  if (lower == "orchestra") return 2;
  if (lower == "choir") return 3;
  if (lower == "character") return 5;
  return 4;
}

// True when `a` is strictly better than `b` on the first criterion where
// they differ.
bool strictly_better(const ArtistSearchHit& a, const ArtistSearchHit& b) {
  // The score is only the last criterion: a hit whose name matches with score 80 beats one that
  // matches by alias alone with score 100.
  if (a.name_matches != b.name_matches) return a.name_matches;
  if (a.alias_matches != b.alias_matches) return a.alias_matches;
  if (a.type_rank != b.type_rank) return a.type_rank < b.type_rank;
  return a.score > b.score;
}

void report_summary_failure(const std::string& name, const std::string& title, const Error& error) {
  std::string line = "Artist info summary lookup failed for '" + name + "' (" + title + "): " + error.full_text();
  std::cerr << line << '\n' << std::flush;
}

}  // namespace

// The text is trimmed and lowered first, so " Female " reads as female. An unlisted spelling
// answers nothing rather than an error.
std::optional<ArtistGender> parse_musicbrainz_gender(std::string_view text) {
  std::string lower = lower_ascii(trim_unicode_white_space(text));
  if (lower == "female") return ArtistGender::female;
  if (lower == "male") return ArtistGender::male;
  if (lower == "non-binary" || lower == "non binary") return ArtistGender::non_binary;
  if (lower == "other") return ArtistGender::other;
  if (lower == "not_applicable" || lower == "not applicable") return ArtistGender::not_applicable;
  return std::nullopt;
}

// An element is dropped when it lacks an id or a whole-number score, or when that score is under
// 75; exactly 75 is kept.
std::optional<ArtistSearchHit> parse_artist_hit(const json& element, const std::string& query) {
  const std::string* id = text_member(element, "id");
  if (id == nullptr) return std::nullopt;
  const json& score = member(element, "score");
  std::int64_t value = 0;
  // The JSON parser stores whole numbers from zero up as unsigned, and is_number_integer is true
  // for those too, so this test comes first and checks the range before the cast. A score written
  // as 90.0 is a float and drops the element.
  if (score.is_number_unsigned()) {
    auto u = score.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    value = static_cast<std::int64_t>(u);
  } else if (score.is_number_integer()) {
    value = score.get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  if (value < 75) return std::nullopt;
  auto matches = [&](const std::string* text) {
    return text != nullptr && album_metadata::normalize_match_text(*text) == query;
  };
  ArtistSearchHit hit;
  hit.id = *id;
  hit.score = value;
  hit.name_matches = matches(text_member(element, "name"));
  // The sort name, such as "Davis, Miles", counts as an alias; the alias list is searched only
  // when it doesn't match.
  hit.alias_matches = matches(text_member(element, "sort-name"));
  if (!hit.alias_matches) {
    const json& aliases = member(element, "aliases");
    if (aliases.is_array()) {
      for (const json& alias : aliases) {
        if (matches(text_member(alias, "name"))) {
          hit.alias_matches = true;
          break;
        }
      }
    }
  }
  // Without an equal name or alias even a score of 100 isn't enough.
  if (!hit.name_matches && !hit.alias_matches) return std::nullopt;
  hit.type_rank = artist_type_rank(element);
  return hit;
}

std::optional<std::string> pick_artist_hit(const json& artists, const std::string& variant) {
  const std::string query = album_metadata::normalize_match_text(variant);
  // An empty query would equal any name that also normalizes to nothing, so it picks no hit at
  // all.
  if (query.empty() || !artists.is_array()) return std::nullopt;
  std::optional<ArtistSearchHit> best;
  for (const json& element : artists) {
    auto hit = parse_artist_hit(element, query);
    if (!hit) continue;
    // The new hit replaces the best unless the best is strictly better, so of two hits equal in
    // all criteria the later one stays.
    if (!best || !strictly_better(*best, *hit)) best = std::move(hit);
  }
  if (!best) return std::nullopt;
  return best->id;
}

// Searches each name variant in turn until one gives a hit, then looks up the chosen id for its
// relations and gender. Only a reply without a hit leads on to the next variant; a failed request
// ends the whole call.
Result<std::optional<MusicBrainzArtist>> search_musicbrainz_artist(MetadataHttpClient& client,
                                                                   const MetadataServices& services,
                                                                   const std::string& name) {
  std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<MusicBrainzArtist>();
  std::optional<std::string> chosen;
  for (const std::string& variant : album_metadata::split_artist_names(trimmed)) {
    // The permit is scoped to one pass of the loop, so it covers this search and is gone before
    // the next request acquires its own.
    album_metadata::GatePermit permit = album_metadata::artist_request_gate().acquire();
    std::string query = "artist:\"" + album_metadata::escape_query_phrase(variant) + "\"";
    std::string url = services.endpoints.musicbrainz + "/ws/2/artist/?query=" + album_metadata::percent_encode(query) +
                      "&fmt=json&limit=10";
    TAMBER_ASSIGN_OR_RETURN(auto reply,
                            album_metadata::get_json_once(client, url, texts.search, StatusRule::outside_2xx));
    // Hits are compared with the variant just searched, not with the full name, so one name of a
    // split credit can match by itself.
    chosen = pick_artist_hit(member(reply, "artists"), variant);
    if (chosen) break;
  }
  if (!chosen) return std::optional<MusicBrainzArtist>();

  album_metadata::GatePermit permit = album_metadata::artist_request_gate().acquire();
  // The id as one path segment; real ids (UUIDs) pass unchanged.
  std::string url = services.endpoints.musicbrainz + "/ws/2/artist/" + album_metadata::percent_encode(*chosen) +
                    "?inc=url-rels&fmt=json";
  TAMBER_ASSIGN_OR_RETURN(auto reply,
                          album_metadata::get_json_once(client, url, texts.lookup, StatusRule::outside_2xx));
  MusicBrainzArtist artist;
  artist.relations = album_metadata::relations_member(reply);
  if (const std::string* gender = text_member(reply, "gender")) artist.gender = parse_musicbrainz_gender(*gender);
  return std::optional<MusicBrainzArtist>(std::move(artist));
}

// A wikipedia relation gives the title without a request. The Wikidata entity is read only when
// there is none, and then only its English title counts.
Result<std::optional<std::string>> fetch_wikidata_sitelink(MetadataHttpClient& client,
                                                           const MetadataServices& services,
                                                           const std::vector<json>& relations) {
  if (const std::string* resource = relation_resource(relations, "wikipedia")) {
    std::string segment = last_segment(*resource);
    std::string decoded = album_metadata::percent_decode(segment);
    // The title is encoded again when it goes into an address, so it is decoded here: Bj%C3%B6rk
    // becomes Björk. If the decoded bytes aren't valid UTF-8, the segment stays as it came.
    return std::optional<std::string>(is_valid_utf8(decoded) ? decoded : segment);
  }
  auto id = wikidata_id(relations);
  if (!id) return std::optional<std::string>();
  TAMBER_ASSIGN_OR_RETURN(auto entity, fetch_wikidata_entity(client, services, *id));
  const std::string* title = string_at(entity, pointer_of({"entities", *id, "sitelinks", "enwiki", "title"}));
  if (title == nullptr) return std::optional<std::string>();
  return std::optional<std::string>(*title);
}

Result<json> fetch_wikipedia_summary(MetadataHttpClient& client, const MetadataServices& services,
                                     const std::string& title) {
  std::string url = services.endpoints.wikipedia + "/api/rest_v1/page/summary/" + encoded_title(title);
  return album_metadata::get_json_once(client, url, texts.summary, StatusRule::outside_2xx);
}

std::string wikipedia_page_url(const album_metadata::Endpoints& endpoints, const std::string& title) {
  return endpoints.wikipedia + "/wiki/" + encoded_title(title);
}

// Such a page lists several subjects instead of describing one. A summary without a type counts as
// an ordinary page.
bool is_disambiguation_page(const json& summary) {
  const std::string* type = text_member(summary, "type");
  return type != nullptr && lower_ascii(*type) == "disambiguation";
}

Result<std::optional<ArtistInfo>> lookup_artist_info(const MetadataServices& services, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto client, album_metadata::build_metadata_http_client(services));
  TAMBER_ASSIGN_OR_RETURN(auto artist, search_musicbrainz_artist(*client, services, name));
  if (!artist) return std::optional<ArtistInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto sitelink, fetch_wikidata_sitelink(*client, services, artist->relations));

  std::vector<std::string> candidates;
  if (sitelink) candidates.push_back(*sitelink);
  std::string trimmed(trim_unicode_white_space(name));
  // The sitelink goes first because it comes from the artist's own relations. With sitelink "Air
  // (French band)" and name "Air" both are tried; "air" and "Air" differ only in ASCII case and
  // give one candidate.
  if (!trimmed.empty() && (!sitelink || lower_ascii(trimmed) != lower_ascii(*sitelink))) {
    candidates.push_back(trimmed);
  }

  ArtistInfo info;
  info.gender = artist->gender;
  info.source = "musicbrainz";
  for (const std::string& title : candidates) {
    std::string page = wikipedia_page_url(services.endpoints, title);
    auto summary = fetch_wikipedia_summary(*client, services, title);
    if (!summary.ok()) {
      report_summary_failure(name, title, summary.error());
      continue;
    }
    if (is_disambiguation_page(*summary)) continue;
    // The first page that loads and isn't a disambiguation ends the loop even without an extract;
    // the description then stays empty for the Wikidata step below.
    if (const std::string* extract = text_member(*summary, "extract")) info.description = *extract;
    const std::string* desktop = string_at(*summary, pointer_of({"content_urls", "desktop", "page"}));
    info.source_url = desktop != nullptr ? *desktop : page;
    info.source = "wikipedia";
    break;
  }

  if (!info.description) {
    if (auto id = wikidata_id(artist->relations)) {
      // Unlike a failed summary, a failure here is returned, even when a page address or gender is
      // already known.
      TAMBER_ASSIGN_OR_RETURN(auto entity, fetch_wikidata_entity(*client, services, *id));
      if (const std::string* value = string_at(entity, pointer_of({"entities", *id, "descriptions", "en", "value"}))) {
        info.description = *value;
        info.source = "wikidata";
      }
    }
  }
  if (!info.description && !info.source_url && !info.gender) return std::optional<ArtistInfo>();
  return std::optional<ArtistInfo>(std::move(info));
}

// Turns a file page into an address for the picture at width 480: a path ending in
// /wiki/File:Band.jpg gives /wiki/Special:FilePath/Band.jpg?width=480 on the configured Commons
// address. The file part is copied as it stands, without encoding it again.
std::optional<std::string> commons_file_path_url(const album_metadata::Endpoints& endpoints,
                                                 const std::string& address) {
  constexpr std::string_view kFileMarker = "/wiki/File:";
  std::size_t at = address.find(kFileMarker);
  if (at != std::string::npos) {
    return endpoints.commons + "/wiki/Special:FilePath/" + address.substr(at + kFileMarker.size()) + "?width=480";
  }
  // The added slash ends the host part, so a longer host name with the same beginning doesn't pass
  // as Commons.
  if (address.starts_with(endpoints.commons + "/")) return address;
  return std::nullopt;
}

std::optional<std::string> wikipedia_summary_image(const json& summary) {
  if (const std::string* thumb = string_at(summary, pointer_of({"thumbnail", "source"}))) return *thumb;
  if (const std::string* original = string_at(summary, pointer_of({"originalimage", "source"}))) return *original;
  return std::nullopt;
}

// Goes from an image relation to the entity's P18 claim and last to the page summary's picture. An
// image relation without a usable address is skipped.
Result<std::optional<ArtistImage>> lookup_artist_image(const MetadataServices& services, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto client, album_metadata::build_metadata_http_client(services));
  TAMBER_ASSIGN_OR_RETURN(auto artist, search_musicbrainz_artist(*client, services, name));
  if (!artist) return std::optional<ArtistImage>();

  for (const json& relation : artist->relations) {
    const std::string* type = text_member(relation, "type");
    if (type == nullptr || *type != "image") continue;
    const std::string* resource = text_member(member(relation, "url"), "resource");
    if (resource == nullptr) continue;
    if (auto url = commons_file_path_url(services.endpoints, *resource)) {
      return std::optional<ArtistImage>(ArtistImage{*url, "musicbrainz"});
    }
  }

  if (auto id = wikidata_id(artist->relations)) {
    TAMBER_ASSIGN_OR_RETURN(auto entity, fetch_wikidata_entity(*client, services, *id));
    const std::string* file =
        string_at(entity, pointer_of({"entities", *id, "claims", "P18", "0", "mainsnak", "datavalue", "value"}));
    // The claim holds a plain file name, not an address, so it is encoded here, unlike the part
    // cut out in commons_file_path_url.
    if (file != nullptr) {
      return std::optional<ArtistImage>(ArtistImage{services.endpoints.commons + "/wiki/Special:FilePath/" +
                                                        album_metadata::percent_encode(*file) + "?width=480",
                                                    "wikidata"});
    }
  }

  // Only a title reached through the relations is used; the bare name isn't tried, so a page that
  // merely shares it can't supply the photo.
  TAMBER_ASSIGN_OR_RETURN(auto title, fetch_wikidata_sitelink(*client, services, artist->relations));
  if (!title) return std::optional<ArtistImage>();
  TAMBER_ASSIGN_OR_RETURN(auto summary, fetch_wikipedia_summary(*client, services, *title));
  auto image = wikipedia_summary_image(summary);
  if (!image) return std::optional<ArtistImage>();
  return std::optional<ArtistImage>(ArtistImage{*image, "wikipedia"});
}

}  // namespace tamber::artist
