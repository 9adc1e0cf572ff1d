/*
 * Pins the numbers and rules by which a MusicBrainz release is judged against a local album. Texts
 * are normalised and compared, tracks are paired by number or by sort order, and the weighted
 * parts add up to a score of at most 1. The best two scores then decide between matched, ambiguous
 * and no match, and a match yields override rows. The builders at the top default to values that
 * fit each other, so a test can change one thing and read off its cost.
 */
#include "album_metadata/release_scoring.h"

#include <gtest/gtest.h>

#include "album_metadata/album_match.h"

namespace tamber::album_metadata {
namespace {

Track local(std::string title, std::optional<std::int64_t> number, std::optional<std::uint64_t> seconds = 200,
            std::optional<std::int64_t> disc = std::nullopt) {
  Track t;
  t.path = "/music/" + title + ".flac";
  t.title = std::move(title);
  t.track_number = number;
  t.duration_seconds = seconds;
  t.disc_number = disc;
  return t;
}

MusicBrainzReleaseTrack remote(std::string title, std::int64_t position, std::optional<std::uint64_t> seconds = 200,
                               std::int64_t disc = 1) {
  MusicBrainzReleaseTrack t;
  t.title = std::move(title);
  t.position = position;
  t.length_seconds = seconds;
  t.disc = disc;
  return t;
}

MusicBrainzRelease release_of(std::vector<MusicBrainzReleaseTrack> tracks, std::string title = "Night Songs",
                              std::optional<std::string> artist = "Aster Lane") {
  MusicBrainzRelease r;
  r.id = "rel-1";
  r.title = std::move(title);
  r.artist = std::move(artist);
  r.tracks = std::move(tracks);
  return r;
}

std::vector<Track> ten_local_tracks() {
  std::vector<Track> tracks;
  // Numbers run from 10 down to 1, opposite to the release, so pairing by list position would give
  // wrong partners and be noticed.
  for (int i = 10; i >= 1; --i) tracks.push_back(local("Song " + std::to_string(i), i));
  return tracks;
}

MusicBrainzRelease ten_track_release() {
  std::vector<MusicBrainzReleaseTrack> tracks;
  for (int i = 1; i <= 10; ++i) tracks.push_back(remote("Song " + std::to_string(i), i));
  return release_of(std::move(tracks));
}

TEST(ReleaseScoring, TextsCompareLooselyIgnoringCasePunctuationAndOrder) {
  // A run of punctuation and spaces becomes one space, and none is left at the ends.
  EXPECT_EQ(normalize_match_text("  Stop -- Go (2011)  "), "stop go 2011");
  EXPECT_EQ(normalize_match_text("\u00c6R\u00d8"), "\u00e6r\u00f8");
  // Equal normalised texts give 1.0 and containment gives 0.7, even inside a word, as "art" in
  // "heart". Otherwise shared words count: blue and night are two out of three, so 2/3. Empty text
  // gives 0, even against empty text.
  const std::vector<std::tuple<std::string, std::string, double>> cases = {
      {"Night Songs", "night-songs!", 1.0},
      {"Night Songs", "Night Songs (Deluxe)", 0.7},
      {"Art", "Heart", 0.7},
      {"Blue Night", "Night Blue Moon", 2.0 / 3.0},
      {"Night", "?!", 0.0},
      {"", "", 0.0},
  };
  for (const auto& [a, b, expected] : cases) {
    EXPECT_DOUBLE_EQ(text_similarity(a, b), expected) << a << " / " << b;
    EXPECT_DOUBLE_EQ(text_similarity(b, a), expected) << b << " / " << a;
  }
}

TEST(ReleaseScoring, PerfectMatchScoresOneAndWithoutAlbumArtistPointNineTwo) {
  auto tracks = ten_local_tracks();
  auto release = ten_track_release();
  auto with_artist = score_release_candidate("Night Songs", "Aster Lane", tracks, release);
  ASSERT_TRUE(with_artist);
  EXPECT_EQ(with_artist->score, 1.0);
  auto without = score_release_candidate("Night Songs", std::nullopt, tracks, release);
  // An unknown local album artist still earns part of the artist's 0.2 share: 0.12 is granted and
  // 0.08 is lost.
  EXPECT_DOUBLE_EQ(without->score, 0.92);
  release.artist.reset();
  EXPECT_DOUBLE_EQ(score_release_candidate("Night Songs", std::nullopt, tracks, release)->score, 0.92);
  // Here the local artist is known and the release names none, so the whole 0.2 goes.
  EXPECT_DOUBLE_EQ(score_release_candidate("Night Songs", "Aster Lane", tracks, release)->score, 0.8);
}

TEST(ReleaseScoring, AnotherTrackCountIsNoCandidate) {
  auto tracks = ten_local_tracks();
  auto release = ten_track_release();
  release.tracks.pop_back();
  EXPECT_FALSE(score_release_candidate("Night Songs", "Aster Lane", tracks, release));
}

TEST(ReleaseScoring, NumberedTracksPairByNumberInLocalOrder) {
  auto tracks = ten_local_tracks();  // 10 down to 1
  auto release = ten_track_release();
  auto scored = score_release_candidate("Night Songs", "Aster Lane", tracks, release);
  ASSERT_EQ(scored->pairs.size(), 10u);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // Pairs point into the caller's tracks instead of holding copies, so that vector has to
    // outlive them unchanged.
    EXPECT_EQ(scored->pairs[i].local, &tracks[i]);
    EXPECT_EQ(scored->pairs[i].release->position, *tracks[i].track_number);
  }
}

TEST(ReleaseScoring, OneUnpairableNumberMakesTheWholeAlbumPairByOrder) {
  // No number, 0 and 12 have no partner among positions 1 to 4. Tracks a and b do, but are no
  // longer paired by number once another track fails; local tracks and release positions are each
  // sorted and matched in step.
  for (std::optional<std::int64_t> odd : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
                                          std::optional<std::int64_t>(12)}) {
    std::vector<Track> tracks = {local("b", 2), local("zeta", odd), local("a", 1), local("alpha", odd)};
    tracks[3].path = "/music/0.flac";
    auto release = release_of({remote("r4", 4), remote("r1", 1), remote("r3", 3), remote("r2", 2)});
    auto scored = score_release_candidate("Night Songs", "Aster Lane", tracks, release);
    ASSERT_TRUE(scored);
    // The pairs follow the sorted order, not the list order: with 12, a goes to r1 and b to r2,
    // then alpha precedes zeta by title.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& p : scored->pairs) got.emplace_back(p.local->title, p.release->title);
    // Without numbers (9999) the odd tracks sort after numbered ones; 0 sorts first.
    std::vector<std::pair<std::string, std::string>> expected =
        odd == 0 ? std::vector<std::pair<std::string, std::string>>{{"alpha", "r1"}, {"zeta", "r2"}, {"a", "r3"}, {"b", "r4"}}
        : odd == 12 ? std::vector<std::pair<std::string, std::string>>{{"a", "r1"}, {"b", "r2"}, {"alpha", "r3"}, {"zeta", "r4"}}
                    : std::vector<std::pair<std::string, std::string>>{{"a", "r1"}, {"b", "r2"}, {"alpha", "r3"}, {"zeta", "r4"}};
    EXPECT_EQ(got, expected) << (odd ? std::to_string(*odd) : "none");
  }
}

TEST(ReleaseScoring, TiesInLocalOrderGoByTitleThenPath) {
  // Both titles normalise to "same" and neither has a number, so the path decides and /a comes
  // before /b.
  Track x = local("Same", std::nullopt);
  Track y = local("same!", std::nullopt);
  x.path = "/b";
  y.path = "/a";
  EXPECT_TRUE(compare_local_tracks(y, x));
  EXPECT_FALSE(compare_local_tracks(x, y));
}

TEST(ReleaseScoring, TwoMediaAgainstDisclessTracksLoseDiscAndPositionPoints) {
  std::vector<Track> tracks = {local("a", 1), local("b", 2)};
  auto release = release_of({remote("a", 1, 200, 1), remote("b", 1, 200, 2)});
  auto scored = score_release_candidate("Night Songs", "Aster Lane", tracks, release);
  ASSERT_TRUE(scored);
  // Pairing by order (no disc-1 track 2); disc count 0; one of two positions agrees.
  EXPECT_NEAR(scored->score, 0.26 + 0.2 + 0.18 + 0.0 + 0.07 + 0.1 + 0.04, 1e-12);
}

TEST(ReleaseScoring, DurationClosenessSteps) {
  // Steps by the gap in seconds: 2 still gives 1.0, 3 gives 0.7, 10 gives 0.35 and 11 nothing. An
  // unknown release length gives 0.4, an unknown local one alone 0.5.
  const std::vector<std::tuple<std::optional<std::uint64_t>, std::optional<std::uint64_t>, double>> cases = {
      {std::nullopt, std::nullopt, 0.4}, {std::nullopt, 200, 0.5}, {200, std::nullopt, 0.4},
      {202, 200, 1.0},                   {197, 200, 0.7},         {210, 200, 0.35},
      {211, 200, 0.0},
  };
  for (const auto& [mine, theirs, closeness] : cases) {
    std::vector<Track> tracks = {local("Song", 1, mine)};
    auto release = release_of({remote("Song", 1, theirs)});
    auto scored = score_release_candidate("Night Songs", "Aster Lane", tracks, release);
    // Length closeness weighs 0.04 of the score: a gap of 10 seconds gives 0.96 + 0.04 * 0.35 =
    // 0.974.
    EXPECT_NEAR(scored->score, 0.96 + 0.04 * closeness, 1e-12);
  }
}

TEST(ReleaseScoring, OverridesTakeTheReleaseAndKeepLocalFallbacks) {
  Track t = local("Song", 1);
  t.artist = "Local Artist";
  t.album_artist = "Local Album Artist";
  t.year = 1990;
  std::vector<Track> tracks = {t};
  MusicBrainzReleaseTrack rt = remote("Song (Remaster)", 1);
  rt.recording_id = "rec";
  rt.track_id = "trk";
  // Neither the release nor its track carries an artist or a year, so those columns must keep the
  // local values.
  MusicBrainzRelease release = release_of({rt}, "Night Songs", std::nullopt);
  release.release_group_id = "rg";
  auto scored = score_release_candidate("Night Songs", std::nullopt, tracks, release);
  // The rows take the 0.93 passed in here as their confidence, not the score held in scored.
  auto rows = build_metadata_overrides(0.93, release, scored->pairs);
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.track_path, t.path);
  EXPECT_EQ(row.title, "Song (Remaster)");
  EXPECT_EQ(row.artist, "Local Artist");
  EXPECT_EQ(row.album, "Night Songs");
  EXPECT_EQ(row.album_artist, "Local Album Artist");
  EXPECT_EQ(row.disc_number, 1);
  EXPECT_EQ(row.track_number, 1);
  EXPECT_EQ(row.year, 1990);
  EXPECT_EQ(row.bpm, std::nullopt);
  EXPECT_EQ(row.genre, std::nullopt);
  EXPECT_EQ(row.recording_mbid, "rec");
  EXPECT_EQ(row.release_track_mbid, "trk");
  EXPECT_EQ(row.release_mbid, "rel-1");
  EXPECT_EQ(row.release_group_mbid, "rg");
  EXPECT_EQ(row.confidence, 0.93);
}

TEST(ReleaseScoring, ThresholdsDecideMatchedAmbiguousAndNoMatch) {
  using S = AlbumMetadataRefreshStatus;
  // A match needs at least 0.72 and a lead of about 0.08 over the runner-up. 0.90 - 0.82 and 1.0 -
  // 0.92 look equal, but as doubles the first comes out just above 0.08 and the second just below,
  // hence the different answers.
  const std::vector<std::tuple<double, double, S>> cases = {
      {0.72, 0.0, S::matched},   {0.7199, 0.0, S::no_match}, {0.90, 0.85, S::ambiguous},
      {0.90, 0.82, S::matched},  {1.0, 0.92, S::ambiguous},  {0.72, 0.72, S::ambiguous},
  };
  for (const auto& [best, second, status] : cases) EXPECT_EQ(classify_match(best, second), status) << best << "/" << second;
}

TEST(ReleaseScoring, DecisionReportsTheBestReleaseAndBuildsRowsOnlyWhenMatched) {
  // Left at their defaults, the services give the musicbrainz.org base seen in source_url below.
  MetadataServices services;
  std::vector<Track> tracks = {local("Song", 1)};
  auto decide = [&](std::vector<MusicBrainzRelease> releases) {
    return decide_album_match(services, "Night Songs", "Aster Lane", tracks, releases);
  };
  auto exact = decide({release_of({remote("Song", 1)})});
  EXPECT_EQ(exact.status, AlbumMetadataRefreshStatus::matched);
  EXPECT_EQ(exact.confidence, 1.0);
  EXPECT_EQ(exact.message, "Metadata refreshed from MusicBrainz.");
  EXPECT_EQ(exact.overrides.size(), 1u);
  EXPECT_EQ(exact.release_title, "Night Songs");
  EXPECT_EQ(exact.release_artist, "Aster Lane");
  EXPECT_EQ(exact.source_url, "https://musicbrainz.org/release/rel-1");

  auto second = release_of({remote("Song", 1)}, "Night Songs", std::nullopt);
  second.id = "rel-2";
  // Both lack an artist and score 0.8: above 0.72, but with no lead over each other.
  auto tie = decide({second, release_of({remote("Song", 1)}, "Night Songs", std::nullopt)});
  EXPECT_EQ(tie.status, AlbumMetadataRefreshStatus::ambiguous);
  EXPECT_EQ(tie.source_url, "https://musicbrainz.org/release/rel-2");  // equal scores keep lookup order
  EXPECT_EQ(tie.release_artist, std::nullopt);
  EXPECT_EQ(tie.message,
            "Multiple MusicBrainz releases looked similarly plausible, so Tamber left your imported tags untouched.");
  EXPECT_TRUE(tie.overrides.empty());

  auto none = decide({});
  EXPECT_EQ(none.status, AlbumMetadataRefreshStatus::no_match);
  EXPECT_EQ(none.message, "No MusicBrainz release candidates were found for this album.");
  EXPECT_EQ(none.confidence, std::nullopt);

  // Two tracks against one local track cannot be scored, so there is no confidence and no release
  // to name.
  auto unusable = decide({release_of({remote("a", 1), remote("b", 2)})});
  EXPECT_EQ(unusable.message, "No usable MusicBrainz release data was returned for this album.");
  EXPECT_EQ(unusable.confidence, std::nullopt);
  EXPECT_EQ(unusable.release_title, std::nullopt);

  // This release is scored but too low; its title and confidence are still reported, unlike the
  // case before.
  auto weak = decide({release_of({remote("Other", 1)}, "Different Record", "Somebody")});
  EXPECT_EQ(weak.status, AlbumMetadataRefreshStatus::no_match);
  EXPECT_EQ(weak.message, "No confident MusicBrainz match was found for this album.");
  EXPECT_TRUE(weak.confidence.has_value());
  EXPECT_EQ(weak.release_title, "Different Record");
}

}  // namespace
}  // namespace tamber::album_metadata
