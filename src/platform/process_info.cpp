#include "platform/process_info.h"

#include <malloc.h>
#include <sys/stat.h>

#include <fmt/format.h>

namespace tamber::platform {

void return_free_memory() { ::malloc_trim(0); }

std::string executable_stamp() {
  struct stat st;
  if (::stat("/proc/self/exe", &st) != 0) return "unknown";
  return fmt::format("{}:{}.{:09}", static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                     static_cast<long>(st.st_mtim.tv_nsec));
}

}  // namespace tamber::platform
