#include "shared/model/enums.h"

#include <string>

#include <nlohmann/json.hpp>

namespace tamber {

template <class E>
Error unknown_variant_error(std::string_view text) {
  const auto& values = EnumTexts<E>::values;
  std::string msg = "unknown variant `";
  msg += text;
  msg += "`, expected ";
  if (values.size() == 1) {
    msg += "`";
    msg += values[0];
    msg += "`";
  } else if (values.size() == 2) {
    msg += "`";
    msg += values[0];
    msg += "` or `";
    msg += values[1];
    msg += "`";
  } else {
    msg += "one of ";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) msg += ", ";
      msg += "`";
      msg += values[i];
      msg += "`";
    }
  }
  return Error(std::move(msg));
}

template <class E>
Result<E> deserialize_enum_value(const nlohmann::json&) {
  return Error("not implemented");
}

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
