#pragma once
// Cover art of a local track: an image file beside it whose name says it is
// the cover ("sidecar"), else the first picture of the audio file's own tag
// ("embedded"), answered as a data URL. Only reads files.

#include <optional>
#include <string>
#include <string_view>

#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber {

// Sidecars win over embedded pictures; among sidecars the stem order
// (cover, folder, front, album, albumart, artwork) wins over the extension
// order (jpg, jpeg, png, webp). None when nothing is found or the audio file
// cannot be read; an error only when the folder cannot be listed ("read_dir
// failed for <folder>") or the chosen sidecar cannot be read ("read failed
// for <file>").
Result<std::optional<CoverArt>> find_cover_art(const std::string& track_path);

// The media type of an image file by its extension (jpg, jpeg, png, webp, gif,
// bmp; ASCII case and surrounding white space ignored); none otherwise. Looks
// at the text only.
std::optional<std::string_view> image_mime_for_extension(std::string_view path);

// The CoverArt JSON form: {"data_url": ..., "source": ...}.
std::string serialize_cover_art(const CoverArt& cover);

}  // namespace tamber
