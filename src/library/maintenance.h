#pragma once
// Library maintenance: purges rows of dot-named files, rescans every library
// root in byte order, drops roots whose folder is gone (with their tracks),
// stamps the run and answers the fresh application state. Every step is
// reported as one "maintenance-log" line.

#include <filesystem>
#include <string_view>

#include "db/library_cache.h"
#include "shared/event_sink.h"
#include "shared/model/bootstrap.h"
#include "shared/result.h"

namespace tamber {

inline constexpr std::string_view kMaintenanceLogEvent = "maintenance-log";

// One "maintenance-log" event whose payload is the line as a JSON string.
void emit_maintenance_log(EventSink& events, std::string_view line);

// Blocking; run it on the blocking pool. A failing step ends the run at once
// with that step's display text (its outermost message only) and no further
// line; what earlier steps committed stays, and the stamp is written only by a
// run that got through every root. The answer is the kept library's
// (`library`, of the same file), its settings the stored rows: the caller
// adds the password from the secret store.
Result<BootstrapPayload> library_maintenance_task(EventSink& events, const std::filesystem::path& db_path,
                                                  db::LibraryCache& library);

}  // namespace tamber
