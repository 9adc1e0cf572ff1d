#include "app/source/library_source.h"

#include "app/commands/detail/support.h"
#include "app/source/backend_library.h"
#include "app/source/local_library.h"

namespace tamber::app {

std::unique_ptr<LibrarySource> choose_library_source(const AppState& state, AppSettings settings) {
  if (is_backend_mode(settings)) return std::make_unique<BackendLibrary>(state, std::move(settings));
  return std::make_unique<LocalLibrary>(state, std::move(settings));
}

Result<std::unique_ptr<LibrarySource>> open_library_source(const AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  return choose_library_source(state, std::move(settings));
}

}  // namespace tamber::app
