#pragma once
// Settings pointing at a fake library server, for the backend suites.

#include <string>

#include "shared/model/app_settings.h"

namespace tamber::backend::testing {

inline AppSettings backend_settings(std::string url, std::string user = "ann", std::string password = "pw") {
  AppSettings s;
  s.library_source = LibrarySource::tamber_backend;
  s.tamber_backend_url = std::move(url);
  s.tamber_backend_username = std::move(user);
  s.tamber_backend_password = std::move(password);
  return s;
}

}  // namespace tamber::backend::testing
