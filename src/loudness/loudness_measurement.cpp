#include "loudness/loudness_measurement.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "platform/child_process.h"
#include "shared/json/json_reader.h"
#include "shared/text.h"

namespace tamber::loudness {
namespace {

constexpr std::array<std::string_view, 5> FFMPEG_CORRUPTION_MARKERS = {
    "invalid data found when processing input",
    "cannot determine format of input",
    "error while decoding stream",
    "end of file",
    "moov atom not found",
};

// Surrounding white space in Unicode's sense (FFmpeg's text is UTF-8).
std::string_view trim(std::string_view s) { return trim_unicode_white_space(s); }

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool is_level_name(std::string_view s) {
  static constexpr std::array<std::string_view, 9> kLevels = {
      "quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug", "trace"};
  for (auto l : kLevels)
    if (s == l) return true;
  return false;
}

bool is_error_level(std::string_view s) { return s == "panic" || s == "fatal" || s == "error"; }

// One line of a level-tagged log: "[ctx @ 0x..] [level] text" or "[level] text".
struct TaggedLine {
  std::string_view context;  // the tags before the level, with their trailing space
  std::string_view level;
  std::string_view text;
};

std::optional<TaggedLine> parse_tagged_line(std::string_view line) {
  size_t pos = 0;
  // FFmpeg prints at most a parent and an item context before the level.
  for (int tag = 0; tag < 3; ++tag) {
    if (pos >= line.size() || line[pos] != '[') return std::nullopt;
    size_t close = line.find(']', pos);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view name = line.substr(pos + 1, close - pos - 1);
    size_t next = close + 1;
    if (is_level_name(name)) {
      if (next < line.size() && line[next] == ' ') ++next;
      return TaggedLine{line.substr(0, pos), name, line.substr(next)};
    }
    if (name.find(" @ ") == std::string_view::npos) return std::nullopt;
    if (next >= line.size() || line[next] != ' ') return std::nullopt;
    pos = next + 1;
  }
  return std::nullopt;
}

Result<db::TrackLoudnessRow> measure(const FfmpegProgram& ffmpeg, const std::string& track_path,
                                     int64_t file_size, int64_t modified_at) {
  const bool stats_file = ffmpeg.has_stats_file();
  auto run = platform::run_captured(ffmpeg_loudness_args(ffmpeg.text(), track_path, stats_file));
  if (!run.ok()) return std::move(run).error().context("Failed to launch FFmpeg for " + track_path);
  const platform::ProcessOutput& out = *run;

  const std::string err = utf8_lossy(out.stderr_text);
  // With the log at info level, only the error-level messages are what a quiet
  // FFmpeg would have said; info lines (tags, file names) must not count.
  FfmpegLog log;
  if (!stats_file) log = split_ffmpeg_log(err);
  if (out.exit_code != 0 || out.term_signal != 0) {
    std::string_view message = trim(stats_file ? std::string_view(err) : log.error_text);
    if (message.empty()) return Error("FFmpeg returned a non-zero exit status");
    return Error(std::string(message));
  }

  std::optional<std::string> stats_text = extract_json_object(utf8_lossy(out.stdout_text));
  if (!stats_text) stats_text = extract_json_object(stats_file ? err : log.loudnorm_text);
  if (!stats_text) return Error("FFmpeg did not return loudness stats");

  auto stats = deserialize_loudnorm_stats(*stats_text);
  if (!stats.ok()) return std::move(stats).error().context("Unable to parse FFmpeg loudness stats");

  // A NaN cannot be stored (SQLite keeps it as NULL in a NOT NULL column), and
  // one such row would make the whole run's transaction fail.
  std::optional<float> integrated = parse_loudness_value(stats->input_i);
  if (!integrated || std::isnan(*integrated)) return Error("Unable to parse input loudness");
  std::optional<float> true_peak = parse_loudness_value(stats->input_tp);
  if (!true_peak || std::isnan(*true_peak)) return Error("Unable to parse true peak");

  db::TrackLoudnessRow row;
  row.track_path = track_path;
  row.integrated_lufs = *integrated;
  row.true_peak_db = *true_peak;
  row.target_gain_db = compute_target_gain_db(*integrated, *true_peak);
  row.file_size = file_size;
  row.file_modified_at = modified_at;
  row.analysis_version = LOUDNESS_ANALYSIS_VERSION;
  return row;
}

}  // namespace

const std::vector<std::string>& ffmpeg_candidates() {
  static const std::vector<std::string> kCandidates = {
      "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/opt/local/bin/ffmpeg",
      "/usr/bin/ffmpeg",          "ffmpeg",
  };
  return kCandidates;
}

bool FfmpegProgram::has_stats_file() const {
  std::call_once(once_, [this] {
    auto probe = platform::run_captured({program_, "-hide_banner", "-h", "filter=loudnorm"});
    has_stats_file_ = probe.ok() && probe->stdout_text.find("stats_file") != std::string::npos;
  });
  return has_stats_file_;
}

std::optional<std::string> find_ffmpeg() { return find_ffmpeg(ffmpeg_candidates()); }

std::optional<std::string> find_ffmpeg(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    if (!candidate.empty() && candidate.front() == '/') {
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0) return candidate;
      continue;
    }
    // Started and waited for; its exit code does not matter.
    if (platform::run_captured({candidate, "-version"}).ok()) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> ffmpeg_loudness_args(const std::string& program,
                                              const std::string& track_path,
                                              bool has_stats_file) {
  std::string filter = fmt::format("loudnorm=I={}:TP={}:LRA=11:print_format=json",
                                   static_cast<int>(LOUDNESS_TARGET_LUFS),
                                   static_cast<int>(TRUE_PEAK_CEILING_DB));
  // FFmpeg reads "name:..." as a protocol (http:, pipe:, concat:); a path that
  // is not absolute goes through the file protocol so it only ever names a file.
  const std::string input = !track_path.empty() && track_path.front() == '/' ? track_path
                                                                             : "file:" + track_path;
  if (has_stats_file) {
    return {program, "-v", "error", "-nostats", "-i", input, "-af",
            filter + ":stats_file=-", "-f", "null", "-"};
  }
  return {program, "-hide_banner", "-nostats", "-v", "level+info", "-i", input,
          "-af", filter, "-f", "null", "-"};
}

TrackLoudnessOutcome analyze_track_loudness(const FfmpegProgram& ffmpeg,
                                            const db::LoudnessFreshnessRow& job) {
  struct stat st {};
  if (job.track_path.find('\0') != std::string::npos || ::stat(job.track_path.c_str(), &st) != 0)
    return Missing{job.track_path};
  const int64_t size = static_cast<int64_t>(st.st_size);
  const int64_t modified_at = st.st_mtim.tv_sec < 0 ? 0 : static_cast<int64_t>(st.st_mtim.tv_sec);

  if (job.file_size && job.file_modified_at && job.analysis_version && *job.file_size == size &&
      *job.file_modified_at == modified_at && *job.analysis_version == LOUDNESS_ANALYSIS_VERSION)
    return Unchanged{};

  auto row = measure(ffmpeg, job.track_path, size, modified_at);
  if (!row.ok()) return Failed{job.track_path, loudness_failure_reason(row.error().message())};
  return Analyzed{display_name_of(job.track_path), std::move(row).value()};
}

std::optional<std::string> extract_json_object(std::string_view text) {
  size_t first = text.find('{');
  if (first == std::string_view::npos) return std::nullopt;
  size_t last = text.rfind('}');
  if (last == std::string_view::npos || last < first) return std::nullopt;
  return std::string(text.substr(first, last - first + 1));
}

// Found by argument-dependent lookup from the record engine.
const json::Schema<LoudnormStats>& json_schema(json::Tag<LoudnormStats>) {
  static const json::Schema<LoudnormStats> schema("LoudnormStats", {
      json::field<&LoudnormStats::input_i>("input_i"),
      json::field<&LoudnormStats::input_tp>("input_tp"),
  });
  return schema;
}

Result<LoudnormStats> deserialize_loudnorm_stats(std::string_view json_text) {
  return json::read_text<LoudnormStats>(json_text);
}

float compute_target_gain_db(float integrated_lufs, float true_peak_db) {
  float gain = std::fmin(LOUDNESS_TARGET_LUFS - integrated_lufs, TRUE_PEAK_CEILING_DB - true_peak_db);
  if (std::isnan(gain)) return gain;
  if (gain < MIN_TARGET_GAIN_DB) return MIN_TARGET_GAIN_DB;
  if (gain > MAX_TARGET_GAIN_DB) return MAX_TARGET_GAIN_DB;
  return gain;
}

std::optional<float> parse_loudness_value(std::string_view text) {
  std::string_view s = trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars would also take "nan(...)" and a second sign; neither is a number here.
  if (s.empty() || s.front() == '+' || s.front() == '-' || s.find('(') != std::string_view::npos)
    return std::nullopt;
  // Read as double, then narrow: 1e39 becomes infinity instead of out-of-range.
  double value = 0.0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Only huge magnitudes overflow to infinity; tiny ones underflow to zero.
    bool huge = false;
    for (size_t i = 0; i < s.size(); ++i) {
      if ((s[i] == 'e' || s[i] == 'E') && i + 1 < s.size() && s[i + 1] != '-') huge = true;
    }
    value = huge ? HUGE_VAL : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  float narrowed = static_cast<float>(value);
  return negative ? -narrowed : narrowed;
}

std::string ffmpeg_failure_reason() { return "FFmpeg analysis failed."; }

std::string loudness_failure_reason(std::string_view message) {
  const std::string lowered = lower_ascii(message);
  for (auto marker : FFMPEG_CORRUPTION_MARKERS)
    if (lowered.find(marker) != std::string::npos) return "File appears corrupted or incomplete.";
  size_t start = 0;
  while (start <= message.size()) {
    size_t end = message.find('\n', start);
    std::string_view line = message.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) return std::string(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return ffmpeg_failure_reason();
}

FfmpegLog split_ffmpeg_log(std::string_view stderr_text) {
  FfmpegLog log;
  // Text before the first tagged line was not printed through the log (or by a
  // build without level tags): keep it, a quiet FFmpeg would have shown it too.
  enum class Sink { error, loudnorm, none } sink = Sink::error;
  size_t start = 0;
  while (start < stderr_text.size()) {
    size_t end = stderr_text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = stderr_text.substr(start, last ? std::string_view::npos : end - start + 1);
    std::string_view bare = line;
    if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
    if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
    if (auto tagged = parse_tagged_line(bare)) {
      const std::string_view rest = line.substr(static_cast<size_t>(tagged->text.data() - line.data()));
      // An error of the loudnorm filter itself is an error like any other;
      // only its info message carries the statistics.
      if (is_error_level(tagged->level)) {
        sink = Sink::error;
        log.error_text.append(tagged->context);
        log.error_text.append(rest);
      } else if (starts_with(tagged->context, "[Parsed_loudnorm_") && tagged->level == "info") {
        sink = Sink::loudnorm;
        log.loudnorm_text.append(rest);
      } else {
        sink = Sink::none;
      }
    } else if (sink == Sink::error) {
      log.error_text.append(line);
    } else if (sink == Sink::loudnorm) {
      log.loudnorm_text.append(line);
    }
    if (last) break;
    start = end + 1;
  }
  return log;
}

std::string display_name_of(const std::string& track_path) {
  std::string_view p = track_path;
  // Trailing separators and "." components name no file of their own.
  for (;;) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    if (p.size() >= 2 && p.substr(p.size() - 2) == "/.") {
      p.remove_suffix(2);
      continue;
    }
    break;
  }
  size_t slash = p.rfind('/');
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return track_path;
  return std::string(name);
}

}  // namespace tamber::loudness
