/*
 * Defines the two enum templates that the header only declares, and instantiates both for each
 * enumeration listed below.
 */
#include "shared/model/enums.h"

#include <span>

#include <nlohmann/json.hpp>

#include "shared/json/json_reader.h"

namespace tamber {

template <class E>
Error unknown_variant_error(std::string_view text) {
  return Error(json::unknown_variant_message(text, std::span<const std::string_view>(EnumTexts<E>::values)));
}

template <class E>
Result<E> deserialize_enum_value(const nlohmann::json& value) {
  return json::read_value<E>(value);
}

// Other source files see no template body, so they link against these explicit instantiations. A
// new enumeration needs its own line here, or its first use elsewhere fails at link time.
#define TAMBER_INSTANTIATE(E)                                  \
  template Error unknown_variant_error<E>(std::string_view);   \
  template Result<E> deserialize_enum_value<E>(const nlohmann::json&)

TAMBER_INSTANTIATE(ThemeMode);
TAMBER_INSTANTIATE(RepeatMode);
TAMBER_INSTANTIATE(AudioQuality);
TAMBER_INSTANTIATE(MetadataEditMode);
TAMBER_INSTANTIATE(LibrarySource);
TAMBER_INSTANTIATE(EqualizerPreset);
TAMBER_INSTANTIATE(TrackBpmAdjustment);
TAMBER_INSTANTIATE(AlbumMetadataRefreshStatus);
TAMBER_INSTANTIATE(OfflineDownloadOperation);
TAMBER_INSTANTIATE(OfflineDownloadStatus);
TAMBER_INSTANTIATE(ArtistGender);

#undef TAMBER_INSTANTIATE

}  // namespace tamber
