#pragma once
// The loudness analysis job: measures every library track with FFmpeg on one or
// two worker threads, stores the new results in one transaction at the end,
// stamps the run and reports progress on "loudness-analysis-log" (one text
// line) and "loudness-analysis-progress" (counters).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/loudness_store.h"
#include "loudness/loudness_measurement.h"
#include "shared/event_sink.h"
#include "shared/result.h"

namespace tamber::loudness {

inline constexpr std::string_view kLogEvent = "loudness-analysis-log";
inline constexpr std::string_view kProgressEvent = "loudness-analysis-progress";

struct LoudnessAnalysisSummary {
  uint64_t analyzed = 0;
  uint64_t unchanged = 0;
  uint64_t missing = 0;
  uint64_t failed = 0;

  friend bool operator==(const LoudnessAnalysisSummary&, const LoudnessAnalysisSummary&) = default;
};

struct LoudnessJobOptions {
  // Where FFmpeg is looked for, in order.
  std::vector<std::string> ffmpeg_candidates = loudness::ffmpeg_candidates();
  // Measures one job; analyze_track_loudness unless a test replaces it.
  std::function<TrackLoudnessOutcome(const FfmpegProgram&, const db::LoudnessFreshnessRow&)> measure;
};

// Blocking; runs on the caller's thread (the coordinator) plus its workers.
// Only the coordinator touches the database and emits events; `events` may be
// null. A failed track never ends the job: only a missing FFmpeg, a database
// error or a worker that stops abnormally does (then nothing is stored).
Result<LoudnessAnalysisSummary> analyze_library_loudness(const std::filesystem::path& db_path,
                                                         EventSink* events,
                                                         const LoudnessJobOptions& options = {});

}  // namespace tamber::loudness
