/*
 * Pins the exact JSON text of the request bodies sent to the backend, including key names, key
 * order and the treatment of absent values. Each check builds a body struct and compares the whole
 * string, so renaming, reordering or omitting a key shows up as a failure. The structs are filled
 * by position, which ties these checks to the order of their fields as well.
 */
#include "backend/request_bodies.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamber::backend {
namespace {

TEST(RequestBodies, Goldens) {
  using M = MetadataEditMode;
  EXPECT_EQ(to_body(TrackRatingBody{"7", 5}), R"({"id":"7","rating":5})");
  // Bodies write ids as given, spaces included; trimming is not done at this stage.
  EXPECT_EQ(to_body(TrackFavoriteBody{" 7 ", false}), R"({"id":" 7 ","starred":false})");
  EXPECT_EQ(to_body(ScrobbleBody{"a\"b"}), R"({"id":"a\"b"})");
  // An unset value is written as an explicit null, so the key is present whether or not there is a
  // value.
  EXPECT_EQ(to_body(TrackBpmBody{"7", std::nullopt, M::tamber_only}), R"({"id":"7","bpm":null,"mode":"tamber_only"})");
  EXPECT_EQ(to_body(TrackBpmBody{"7", 120, M::write_to_files}), R"({"id":"7","bpm":120,"mode":"write_to_files"})");
  EXPECT_EQ(to_body(AlbumGenreBody{"al", std::nullopt, M::tamber_only}), R"({"id":"al","genre":null,"mode":"tamber_only"})");
  EXPECT_EQ(to_body(AlbumSourceTagsBody{"al", {}, M::tamber_only}), R"({"id":"al","sourceTags":[],"mode":"tamber_only"})");
  EXPECT_EQ(to_body(AlbumSourceTagsBody{"al-2", {"cd-rip", "vinyl-rip"}, M::tamber_only}),
            R"({"id":"al-2","sourceTags":["cd-rip","vinyl-rip"],"mode":"tamber_only"})");
  EXPECT_EQ(to_body(PlaylistCreateBody{" Mix ", {}}), R"({"name":" Mix ","songIds":[]})");
  // The update body differs: an unset field is left out entirely. A null or empty `songIds` in a
  // rename could be read as a change to the songs.
  EXPECT_EQ(to_body(PlaylistUpdateBody{"x", std::nullopt}), R"({"name":"x"})");
  EXPECT_EQ(to_body(PlaylistUpdateBody{std::nullopt, std::vector<std::string>{"a"}}), R"({"songIds":["a"]})");
  EXPECT_EQ(to_body(PlaylistUpdateBody{}), "{}");
  EXPECT_EQ(to_body(AlbumInfoRefreshBody{"A", "B", std::nullopt, std::nullopt}),
            R"({"album":"A","artist":"B","description":null,"sourceUrl":null})");
  EXPECT_EQ(to_body(ArtistInfoRefreshBody{"N", std::nullopt, std::nullopt, std::nullopt}),
            R"({"name":"N","description":null,"sourceUrl":null,"gender":null})");
  EXPECT_EQ(to_body(ArtistImageBody{"N", std::nullopt, std::nullopt, std::nullopt, true, false}),
            R"({"name":"N","url":null,"contentType":null,"dataBase64":null,"clearManual":true,"isManual":false})");
  EXPECT_EQ(to_body(ArtistImageBody{"N", std::nullopt, "image/png", "AAA=", false, true}),
            R"({"name":"N","url":null,"contentType":"image/png","dataBase64":"AAA=","clearManual":false,"isManual":true})");

  TrackOverrideUpdate bare;
  bare.id = "1";
  // A set but NaN confidence has no JSON form, so it comes out as null, just like the unset fields
  // around it.
  bare.confidence = std::nan("");
  // The inner braces fill the inherited fields and the last value is the id, although the id is
  // written first in the JSON.
  TrackOverrideUpdate full{{"T", "A", "Al", "AA", 1, 2, 128, "House", 1999, "r", "rt", "rl", "rg", 0.5}, "2"};
  EXPECT_EQ(to_body(AlbumMetadataRefreshBody{{bare, full}}),
            R"({"overrides":[{"id":"1","title":null,"artist":null,"album":null,"albumArtist":null,"discNumber":null,)"
            R"("trackNumber":null,"bpm":null,"genre":null,"year":null,"recordingMbid":null,"releaseTrackMbid":null,)"
            R"("releaseMbid":null,"releaseGroupMbid":null,"confidence":null},)"
            R"({"id":"2","title":"T","artist":"A","album":"Al","albumArtist":"AA","discNumber":1,"trackNumber":2,)"
            R"("bpm":128,"genre":"House","year":1999,"recordingMbid":"r","releaseTrackMbid":"rt","releaseMbid":"rl",)"
            R"("releaseGroupMbid":"rg","confidence":0.5}]})");
}

}  // namespace
}  // namespace tamber::backend
