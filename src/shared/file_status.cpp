/*
 * Answers through the error_code overload of status, so a failure gives false instead of an
 * exception.
 */
#include "shared/file_status.h"

#include <system_error>

namespace tamber {

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace tamber
