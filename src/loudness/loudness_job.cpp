/*
 * Measures the loudness of the library's tracks on one or two worker threads and stores the
 * results in the database. The calling thread loads the job rows, and workers claim them through a
 * shared atomic index and send one outcome per track into a channel. The caller alone drains that
 * channel, counts outcomes, emits log and progress events and gathers the rows to store. Rows are
 * written only after every worker has been joined without an abnormal end, and the time of the
 * last analysis is stamped after that.
 */
#include "loudness/loudness_job.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "db/session_store.h"
#include "shared/json/json_writer.h"

namespace tamber::loudness {
namespace {

using db::LoudnessFreshnessRow;

// Unbounded FIFO from the workers to the coordinator. It is closed for the
// receiver once every sending end is dropped, and for the senders once the
// receiver gives up.
class OutcomeChannel {
 public:
  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  // Wakes the receiver even though nothing was queued, because the last sender leaving is what
  // lets a waiting receive() return none.
  void drop_sender() {
    std::lock_guard lock(mutex_);
    --senders_;
    ready_.notify_all();
  }
  // Returns false once the receiver has gone, which tells a worker to stop claiming jobs; the
  // outcome is then discarded.
  bool send(TrackLoudnessOutcome outcome) {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return false;
    queue_.push_back(std::move(outcome));
    ready_.notify_one();
    return true;
  }
  // Blocks until an outcome is queued or no sender is left. The queue is checked first, so
  // outcomes sent before the last sender left are still delivered, and none means both empty and
  // closed.
  std::optional<TrackLoudnessOutcome> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return std::nullopt;
    TrackLoudnessOutcome out = std::move(queue_.front());
    queue_.pop_front();
    return out;
  }
  void drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TrackLoudnessOutcome> queue_;
  int senders_ = 0;
  bool receiver_gone_ = false;
};

// Changed only by the coordinating thread, so plain integers suffice. Each received outcome raises
// exactly one of them, so their sum equals the number of tracks processed.
struct Counters {
  uint64_t analyzed = 0;
  uint64_t unchanged = 0;
  uint64_t missing = 0;
  uint64_t failed = 0;
};

const char* plural(uint64_t n) { return n == 1 ? "" : "s"; }

// Turns messages and counters into JSON events. The sink is borrowed and may be null, in which
// case both methods do nothing. Only the coordinating thread calls it, so workers never touch the
// sink.
class Emitter {
 public:
  explicit Emitter(EventSink* sink) : sink_(sink) {}

  void line(const std::string& text) {
    if (sink_ == nullptr) return;
    std::string payload;
    json::append_json_string(payload, text);
    sink_->emit(kLogEvent, std::move(payload));
  }

  // `failed` is given only for the event of a track that has just failed; otherwise both failure
  // keys are still present, with null values.
  void progress(uint64_t total, uint64_t processed, const Counters& c, const Failed* failed) {
    if (sink_ == nullptr) return;
    std::string payload;
    json::JsonWriter w(payload);
    w.begin_object();
    w.key("total_tracks");
    w.integer(total);
    w.key("processed_tracks");
    w.integer(processed);
    w.key("analyzed_tracks");
    w.integer(c.analyzed);
    w.key("unchanged_tracks");
    w.integer(c.unchanged);
    w.key("missing_tracks");
    w.integer(c.missing);
    w.key("failed_tracks");
    w.integer(c.failed);
    w.key("failed_path");
    if (failed) w.string(failed->track_path); else w.null();
    w.key("failed_reason");
    if (failed) w.string(failed->reason); else w.null();
    w.end_object();
    sink_->emit(kProgressEvent, std::move(payload));
  }

 private:
  EventSink* sink_;
};

std::string start_line(uint64_t total, const std::string& program, uint64_t workers) {
  return fmt::format("Starting loudness analysis for {} track{} using {} with {} worker{}.", total,
                     plural(total), program, workers, plural(workers));
}

// Expects `outdated` to be above 0 and at most `stored`. With 7 stored and 7 outdated the text
// says all 7 are refreshed; with 7 stored and 2 outdated it speaks of 2.
std::string refresh_line(uint64_t outdated, uint64_t stored) {
  if (outdated == stored)
    return fmt::format(
        "Refreshing all {} cached loudness result{} because this build uses analysis v{} and the "
        "saved results came from an older loudness-analysis pass.",
        stored, plural(outdated), LOUDNESS_ANALYSIS_VERSION);
  return fmt::format(
      "Refreshing {} cached loudness result{} because this build uses analysis v{} and those saved "
      "results came from an older loudness-analysis pass.",
      outdated, plural(outdated), LOUDNESS_ANALYSIS_VERSION);
}

std::string first_time_line(uint64_t new_count) {
  return fmt::format("{} track{} {} no cached loudness data yet and will be analyzed for the first time.",
                     new_count, plural(new_count), new_count == 1 ? "has" : "have");
}

// Copied into each thread, but its members refer to objects owned by the coordinator and its
// caller, so every worker must be joined before those go out of scope.
struct WorkerShared {
  const std::vector<LoudnessFreshnessRow>& jobs;
  std::atomic<size_t>& next_job;
  const FfmpegProgram& ffmpeg;
  const LoudnessJobOptions& options;
  OutcomeChannel& channel;
  std::atomic<bool>& abnormal;
};

void loudness_worker(WorkerShared shared) {
  try {
    for (;;) {
      // The atomic increment gives each worker a different index, so no track is measured twice.
      // The counter ends above the job count, since each worker that runs out of jobs has raised
      // it once more.
      const size_t index = shared.next_job.fetch_add(1);
      if (index >= shared.jobs.size()) break;
      const LoudnessFreshnessRow& job = shared.jobs[index];
      // A measure function given in the options replaces the ffmpeg analysis; this is called from
      // the worker threads, possibly two at once.
      TrackLoudnessOutcome outcome = shared.options.measure
                                         ? shared.options.measure(shared.ffmpeg, job)
                                         : analyze_track_loudness(shared.ffmpeg, job);
      if (!shared.channel.send(std::move(outcome))) break;
    }
  } catch (...) {
    // An exception leaving a thread function would end the whole process, so it is reduced to this
    // flag. The flag is set before the sender is dropped and is read after the join.
    shared.abnormal = true;
  }
  shared.channel.drop_sender();
}

// Starts the workers, accounts for every outcome in arrival order and collects
// the rows to store. An error means the job ended abnormally.
Status run_loudness_workers(uint64_t worker_count, const std::vector<LoudnessFreshnessRow>& jobs,
                            std::atomic<size_t>& next_job, const FfmpegProgram& ffmpeg,
                            const LoudnessJobOptions& options, uint64_t total, Counters& counters,
                            std::vector<db::TrackLoudnessRow>& results, Emitter& emit) {
  OutcomeChannel channel;
  std::atomic<bool> abnormal{false};
  std::vector<std::thread> workers;
  workers.reserve(worker_count);
  std::optional<std::string> start_error;
  channel.add_sender();  // the coordinator's own end, dropped once the workers run
  for (uint64_t i = 0; i < worker_count; ++i) {
    // Registered before the thread exists, because the worker drops this end itself when it
    // finishes. If the thread cannot start, the catch block below drops it instead.
    channel.add_sender();
    try {
      workers.emplace_back(loudness_worker,
                           WorkerShared{jobs, next_job, ffmpeg, options, channel, abnormal});
    } catch (const std::exception& e) {
      channel.drop_sender();
      start_error = e.what();
      break;
    }
  }
  channel.drop_sender();

  auto join_all = [&] {
    for (auto& t : workers) t.join();
  };
  if (start_error) {
    // Closing the receiver before joining makes the next send of any worker already started fail,
    // so the join waits for the tracks in progress and not for the whole library.
    channel.drop_receiver();
    join_all();
    return Error("Unable to start a loudness analysis worker: " + *start_error);
  }

  // A complete run yields one outcome per job. If a worker throws, its current job yields none:
  // with 10 jobs at most 9 outcomes arrive, and receive() returns none once the other worker has
  // finished too. `p` counts arrivals, which need not follow the order of the jobs.
  for (uint64_t p = 1; p <= total; ++p) {
    std::optional<TrackLoudnessOutcome> received = channel.receive();
    if (!received) break;
    std::visit(
        [&](auto& outcome) {
          using T = std::decay_t<decltype(outcome)>;
          if constexpr (std::is_same_v<T, Missing>) {
            ++counters.missing;
            emit.line(fmt::format("Skipped missing file {}/{}: {}", p, total, outcome.track_path));
            emit.progress(total, p, counters, nullptr);
          } else if constexpr (std::is_same_v<T, Unchanged>) {
            ++counters.unchanged;
            // Unchanged tracks can arrive quickly and in large numbers, so they are logged only
            // when one lands on a multiple of 250; progress is still sent for each.
            if (p % 250 == 0)
              emit.line(fmt::format("Checked {}/{} tracks. {} already had fresh loudness data.", p,
                                    total, counters.unchanged));
            emit.progress(total, p, counters, nullptr);
          } else if constexpr (std::is_same_v<T, Analyzed>) {
            ++counters.analyzed;
            emit.line(fmt::format("Analyzed {} track{} so far. Last: {} ({:+.1f} dB).",
                                  counters.analyzed, plural(counters.analyzed),
                                  outcome.display_name, outcome.row.target_gain_db));
            // Moved only after the log line above has read the gain from the row.
            results.push_back(std::move(outcome.row));
            emit.progress(total, p, counters, nullptr);
          } else {
            ++counters.failed;
            emit.line(fmt::format("Failed to analyze {}/{}: {} ({})", p, total, outcome.track_path,
                                  outcome.reason));
            emit.progress(total, p, counters, &outcome);
          }
        },
        *received);
  }
  channel.drop_receiver();
  join_all();
  // The rows gathered so far are not stored in this case, because the caller returns on the error
  // before it reaches the database write.
  if (abnormal) return Error("Loudness analysis stopped: a worker ended unexpectedly");
  return {};
}

}  // namespace

Result<LoudnessAnalysisSummary> analyze_library_loudness(const std::filesystem::path& db_path,
                                                         EventSink* events,
                                                         const LoudnessJobOptions& options) {
  std::optional<std::string> program = find_ffmpeg(options.ffmpeg_candidates);
  if (!program) return Error(std::string(FFMPEG_NOT_FOUND));
  const FfmpegProgram ffmpeg(*program);

  TAMBER_ASSIGN_OR_RETURN(const std::vector<LoudnessFreshnessRow> jobs,
                          db::load_loudness_freshness(db_path));

  const uint64_t total = jobs.size();
  uint64_t stored = 0, outdated = 0;
  for (const auto& job : jobs) {
    // A row without an analysis version has no stored result and counts as new. With 10 tracks, 7
    // of them versioned and 2 of those on another version, stored is 7, outdated 2 and new_count
    // 3.
    if (!job.analysis_version) continue;
    ++stored;
    if (*job.analysis_version != LOUDNESS_ANALYSIS_VERSION) ++outdated;
  }
  const uint64_t new_count = total - stored;
  const uint64_t worker_count = total >= 2 ? 2 : 1;

  Emitter emit(events);
  emit.line(start_line(total, *program, worker_count));
  if (outdated > 0) emit.line(refresh_line(outdated, stored));
  if (new_count > 0) emit.line(first_time_line(new_count));
  Counters counters;
  emit.progress(total, 0, counters, nullptr);

  // An empty library still counts as a completed analysis and is stamped, but no worker is
  // started.
  if (total == 0) {
    TAMBER_TRY_STATUS(db::stamp_last_loudness_analysis(db_path));
    emit.line("No tracks are in the library yet, so there was nothing to analyze.");
    return LoudnessAnalysisSummary{};
  }

  std::atomic<size_t> next_job{0};
  std::vector<db::TrackLoudnessRow> results;
  TAMBER_TRY_STATUS(run_loudness_workers(worker_count, jobs, next_job, ffmpeg, options, total,
                                         counters, results, emit));

  // Stored before the stamp, so a failed write returns early and leaves the last-analysis time as
  // it was. Only newly analyzed tracks have rows here.
  TAMBER_TRY_STATUS(db::upsert_track_loudness(db_path, results));
  TAMBER_TRY_STATUS(db::stamp_last_loudness_analysis(db_path));

  emit.line(fmt::format("Loudness analysis finished. {} analyzed, {} already fresh, {} missing, {} failed.",
                        counters.analyzed, counters.unchanged, counters.missing, counters.failed));
  // Sent after the database writes, so this repeat of the full count, unlike the one for the last
  // track, tells a listener that the results are stored.
  emit.progress(total, total, counters, nullptr);
  return LoudnessAnalysisSummary{counters.analyzed, counters.unchanged, counters.missing,
                                 counters.failed};
}

}  // namespace tamber::loudness
