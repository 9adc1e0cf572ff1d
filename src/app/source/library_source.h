#pragma once
// Where a command's library lives: the local database or the Tamber backend.
// A body opens one source at its start, from the settings it reads once, and
// goes through its three roles: library() for the library's reads and edits,
// media() for where the tracks' files, covers, gains and offline copies are,
// enrichment() for album and artist descriptions and photos. What both modes
// share (argument rules, the player frame, the caches' common steps) stays in
// the body. The mode is read where the source is made, once per command, and
// nowhere else on its way.

#include <memory>

#include "app/app_state.h"
#include "app/source/enrichment_source.h"
#include "app/source/library_edits.h"
#include "app/source/media_locations.h"
#include "app/source/source_role.h"
#include "shared/model/app_settings.h"
#include "shared/result.h"

namespace tamber::app {

class LibrarySource {
 public:
  LibrarySource(const AppState& state, AppSettings settings);
  LibrarySource(const LibrarySource&) = delete;
  LibrarySource& operator=(const LibrarySource&) = delete;

  LibraryEdits& library() { return *library_; }
  MediaLocations& media() { return *media_; }
  EnrichmentSource& enrichment() { return *enrichment_; }

 private:
  // The one copy of the settings the command reads, which the roles share.
  AppSettings settings_;
  std::unique_ptr<LibraryEdits> library_;
  std::unique_ptr<MediaLocations> media_;
  std::unique_ptr<EnrichmentSource> enrichment_;
};

// The source the settings name.
std::unique_ptr<LibrarySource> choose_library_source(const AppState& state, AppSettings settings);
// Reads the settings (their failure is the answer), then chooses.
Result<std::unique_ptr<LibrarySource>> open_library_source(const AppState& state);

}  // namespace tamber::app
