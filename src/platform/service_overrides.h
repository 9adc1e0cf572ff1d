#pragma once
// Base addresses of the outside services (the library backend, MusicBrainz,
// Wikidata, Wikipedia, Commons, ...) that a test run points at fake servers.
// Only the HTTP shell sets them (--service NAME=URL); the desktop program never
// does, and each client falls back on its built-in address.

#include <optional>
#include <string>
#include <string_view>

namespace tamber::platform {

void set_service_base_url(std::string name, std::string base_url);

// The override for `name`, or none.
std::optional<std::string> service_base_url(std::string_view name);

}  // namespace tamber::platform
