#pragma once
// Measuring one audio file with FFmpeg's loudnorm filter and turning the
// measurement into the playback gain that volume leveling applies.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/loudness_store.h"
#include "shared/result.h"

namespace tamber::loudness {

// Version of this measurement; a stored result of another version is measured again.
inline constexpr int64_t LOUDNESS_ANALYSIS_VERSION = 2;
inline constexpr float LOUDNESS_TARGET_LUFS = -20.0f;
inline constexpr float TRUE_PEAK_CEILING_DB = -1.0f;
inline constexpr float MIN_TARGET_GAIN_DB = -24.0f;
// The system never raises a track by more than 2 dB.
inline constexpr float MAX_TARGET_GAIN_DB = 2.0f;

// The real search order; tests pass their own list.
const std::vector<std::string>& ffmpeg_candidates();

inline constexpr std::string_view FFMPEG_NOT_FOUND =
    "FFmpeg was not found. Install it with `sudo apt install ffmpeg` and try again.";

// The two members of loudnorm's JSON statistics that we read (decimal texts).
struct LoudnormStats {
  std::string input_i;
  std::string input_tp;
};

struct Analyzed {
  std::string display_name;  // the file name, for the log line
  db::TrackLoudnessRow row;
};
struct Unchanged {};
struct Missing {
  std::string track_path;
};
struct Failed {
  std::string track_path;
  std::string reason;
};
using TrackLoudnessOutcome = std::variant<Analyzed, Unchanged, Missing, Failed>;

// The FFmpeg program of one analysis run: the candidate text as found (not a
// resolved path). Whether its loudnorm filter has the stats_file option is
// probed once, on first use, so a run that measures nothing starts no FFmpeg.
class FfmpegProgram {
 public:
  explicit FfmpegProgram(std::string program) : program_(std::move(program)) {}
  FfmpegProgram(const FfmpegProgram&) = delete;
  FfmpegProgram& operator=(const FfmpegProgram&) = delete;

  const std::string& text() const { return program_; }
  // Newer builds have stats_file; FFmpeg 5.1 only prints the statistics in its
  // log at info level. Thread-safe.
  bool has_stats_file() const;

 private:
  std::string program_;
  mutable std::once_flag once_;
  mutable bool has_stats_file_ = false;
};

// The first accepted candidate: an absolute path that exists, or a name that
// starts with "-version". Nothing when none is accepted.
std::optional<std::string> find_ffmpeg();
std::optional<std::string> find_ffmpeg(const std::vector<std::string>& candidates);

// The argument list (program first) that measures one file. A path that is not
// absolute is given as "file:<path>", so its text can never pick a protocol.
std::vector<std::string> ffmpeg_loudness_args(const std::string& program,
                                              const std::string& track_path,
                                              bool has_stats_file);

// Measures one track. Never fails as a whole: every problem becomes Missing or
// Failed. Safe to call from several threads.
TrackLoudnessOutcome analyze_track_loudness(const FfmpegProgram& ffmpeg,
                                            const db::LoudnessFreshnessRow& job);

// From the first "{" to the last "}" inclusive; nothing without both.
std::optional<std::string> extract_json_object(std::string_view text);

Result<LoudnormStats> deserialize_loudnorm_stats(std::string_view json_text);

// clamp(min(-20 - I, -1 - TP), -24, +2) in single precision; min takes the
// other operand when one is not a number.
float compute_target_gain_db(float integrated_lufs, float true_peak_db);

// A decimal text as single precision: surrounding white space, an optional
// sign and inf/infinity/nan in any case allowed.
std::optional<float> parse_loudness_value(std::string_view text);

std::string ffmpeg_failure_reason();

// The short reason of a Failed outcome for an error message.
std::string loudness_failure_reason(std::string_view message);

// Splits an FFmpeg log written with "-v level+info" into what "-v error" would
// have printed (error_text) and the text of loudnorm's statistics message.
struct FfmpegLog {
  std::string error_text;
  std::string loudnorm_text;
};
FfmpegLog split_ffmpeg_log(std::string_view stderr_text);

// The last path component, or the whole text when there is none.
std::string display_name_of(const std::string& track_path);

}  // namespace tamber::loudness
