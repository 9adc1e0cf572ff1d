/*
 * Downloads one server track into a local folder and reports progress while the bytes arrive.
 * download_backend_track hands the HTTP client two callbacks that share one TrackTransfer: the
 * head callback chooses the names and opens the temporary file, the body callback writes each
 * piece and sends an event. Once the send has returned, the same struct tells whether a local step
 * failed; if nothing did, the file is closed and renamed to its final name. One type table serves
 * both the choice of extension and the recognition of leftover temporary files, so the two stay in
 * step.
 */
#include "backend/offline_download.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "backend/playback_session_sync.h"
#include "backend/request_frame.h"
#include "shared/stale_files.h"
#include "shared/text.h"

namespace tamber::backend {

namespace fs = std::filesystem;

namespace {

// Keys must be lower case, because ext_for_content_type lowers the reply's type before it
// compares. Taking an extension out of this table also stops is_offline_temporary_name from
// recognising the leftovers that carry it.
constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"audio/mpeg", "mp3"},  {"audio/flac", "flac"}, {"audio/x-flac", "flac"}, {"audio/wav", "wav"},
    {"audio/x-wav", "wav"}, {"audio/aiff", "aiff"}, {"audio/x-aiff", "aiff"}, {"audio/ogg", "ogg"},
    {"audio/aac", "aac"},   {"audio/mp4", "m4a"},   {"audio/opus", "opus"},
};
constexpr std::string_view kUnknownTypeExtension = "audio";
constexpr std::string_view kTemporarySuffix = ".part";

// A download's temporary name exactly: an id, ".", an extension we give and ".part".
bool is_offline_temporary_name(std::string_view name) {
  // "42.mp3.part" is cut to "42.mp3" below, which ends in "mp3" after a dot with "42" left as the
  // id, so it matches.
  if (!name.ends_with(kTemporarySuffix)) return false;
  const std::string_view finished = name.substr(0, name.size() - kTemporarySuffix.size());
  auto has_extension = [&](std::string_view ext) {
    // The size test must come first: it demands at least one character before the dot and keeps
    // the index from wrapping below zero. For ".mp3" it asks 4 > 4 and fails, so a name without an
    // id is refused.
    return finished.size() > ext.size() + 1 && finished.ends_with(ext) && finished[finished.size() - ext.size() - 1] == '.';
  };
  if (has_extension(kUnknownTypeExtension)) return true;
  for (auto [type_name, ext] : kTypes)
    if (has_extension(ext)) return true;
  return false;
}

// The result of fclose is dropped here, so a failed last write would go unnoticed. The successful
// path therefore closes through TrackTransfer::close, and this only cleans up after early returns.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The id names files in the offline folder: it may not leave the folder or
// cut the name short.
Result<std::string> offline_track_id(std::string_view reference) {
  TAMBER_ASSIGN_OR_RETURN(std::string id, backend_track_id(reference));
  // The length 4 is passed explicitly because a view made from the literal alone would end at the
  // NUL and leave it out of the set.
  if (id.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
    return Error(std::string(kInvalidTrackReference));
  return id;
}

// The header value as received when every byte is a tab or visible ASCII.
std::optional<std::string> reply_content_type(const http::Response& head) {
  auto value = head.header("Content-Type");
  if (!value) return std::nullopt;
  // One refused byte drops the whole value; the copy then gets the fallback extension and its
  // record has no content type.
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> reply_content_length(const http::Response& head) {
  auto value = head.header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t n = 0;
  // from_chars accepts neither leading white space nor a plus sign, and the end check refuses
  // trailing text: "1024" gives 1024, "1024 " gives none. A number beyond 64 bits is reported
  // through ec. The result serves only as the total in the progress events.
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

Status write_all(std::FILE* file, std::string_view bytes, const fs::path& temporary) {
  while (!bytes.empty()) {
    // fwrite need not set errno, so an EINTR left by an earlier call could make a lasting failure
    // look like an interruption and be retried forever.
    errno = 0;
    const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // A short write is not an error yet: the part taken is cut off and the loop offers the rest
    // again. Only a call that takes nothing is examined for its cause.
    bytes.remove_prefix(n);
    if (n == 0) {
      if (errno == EINTR) {
        std::clearerr(file);
        continue;
      }
      return Error(fmt::format("Unable to write offline track data to {}", temporary.string()));
    }
  }
  return {};
}

// Where the download of one track stands, shared by the reply's callbacks.
struct TrackTransfer {
  TrackTransfer(EventSink& events, const std::string& reference, DownloadPosition position, fs::path offline_dir,
                std::string id)
      : events(events), reference(reference), position(position), offline_dir(std::move(offline_dir)),
        id(std::move(id)) {}

  // The sink and the reference text are borrowed and must outlive the transfer, which is why
  // download_backend_track keeps reference_text as a local declared before it.
  EventSink& events;
  const std::string& reference;
  DownloadPosition position;
  fs::path offline_dir;
  std::string id;
  std::optional<std::string> content_type;
  std::optional<std::uint64_t> content_length;
  fs::path finished;
  fs::path temporary;
  // Dropping the transfer while this is set closes the handle but leaves the temporary file on
  // disk.
  File file;
  std::uint64_t written = 0;
  std::optional<Error> failure;  // of our own steps, not of the transfer

  void emit(std::uint64_t downloaded) const {
    OfflineDownloadProgress p;
    p.status = OfflineDownloadStatus::running;
    p.total_tracks = position.total;
    p.completed_tracks = position.index;
    p.current_track_path = reference;
    p.current_track_downloaded_bytes = downloaded;
    p.current_track_total_bytes = content_length;
    emit_offline_download_progress(events, p);
  }

  // Reply head of a 2xx reply: the file names and the temporary file.
  Status open(const http::Response& head) {
    content_type = reply_content_type(head);
    content_length = reply_content_length(head);
    const std::string ext = ext_for_content_type(content_type).value_or(std::string(kUnknownTypeExtension));
    std::error_code ec;
    // A folder that already exists does not set ec, so repeated downloads pass here.
    fs::create_directories(offline_dir, ec);
    if (ec) return Error(fmt::format("Unable to create offline cache directory at {}", offline_dir.string()));
    finished = offline_dir / (id + "." + ext);
    temporary = finished;
    // += extends the file name itself, so "42.mp3" becomes "42.mp3.part"; /= would name an entry
    // inside a folder instead.
    temporary += kTemporarySuffix;
    // Mode "wb" empties a leftover of the same name, so each download starts from zero bytes while
    // a finished copy stays untouched.
    file.reset(std::fopen(temporary.c_str(), "wb"));
    if (!file) return Error(fmt::format("Unable to create offline track temp file at {}", temporary.string()));
    emit(0);
    return {};
  }

  Status piece(std::string_view bytes) {
    Status s = write_all(file.get(), bytes, temporary);
    if (!s.ok()) {
      // Kept in the transfer so that download_backend_track can report the write error ahead of a
      // body error.
      failure = s.error();
      return s;
    }
    written += bytes.size();
    emit(written);
    return {};
  }

  Status close() {
    // The handle is released first so that FileCloser cannot close it a second time. Buffered
    // bytes may fail only now, for instance on a full disk, so both results count, and fclose runs
    // even after a failed flush. The file must be open when this is called.
    std::FILE* f = file.release();
    const bool flushed = std::fflush(f) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed) return Error(fmt::format("Unable to write offline track data to {}", temporary.string()));
    return {};
  }
};

}  // namespace

OfflineDownloadMap build_offline_download_map(std::vector<OfflineDownload> records) {
  OfflineDownloadMap map;
  map.reserve(records.size());
  for (auto& r : records) {
    // The key is copied out beforehand because the record that holds it is moved in the same call.
    std::string key = r.track_path;
    map.insert_or_assign(std::move(key), std::move(r));
  }
  return map;
}

std::optional<std::string> ext_for_content_type(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  std::string_view type(*content_type);
  // "audio/mpeg; rate=44100" becomes "audio/mpeg"; without a semicolon find gives npos and the
  // whole value is kept.
  type = type.substr(0, type.find(';'));
  const std::string key = lower_ascii(trim_unicode_white_space(type));
  if (key.empty()) return std::nullopt;
  for (auto [type_name, ext] : kTypes)
    if (key == type_name) return std::string(ext);
  return std::nullopt;
}

void remove_stale_offline_temporaries(const fs::path& offline_dir, fs::file_time_type changed_before) {
  remove_stale_files(offline_dir, is_offline_temporary_name, changed_before);
}

void emit_offline_download_progress(EventSink& events, const OfflineDownloadProgress& progress) {
  events.emit(kOfflineDownloadProgressEvent, serialize_offline_download_progress(progress));
}

Result<OfflineDownload> download_backend_track(const AppSettings& settings, std::string_view reference,
                                               const fs::path& offline_dir, EventSink& events,
                                               DownloadPosition position) {
  TAMBER_ASSIGN_OR_RETURN(std::string stored_url, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(std::string id, offline_track_id(reference));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client(ClientKind::streaming));
  TAMBER_ASSIGN_OR_RETURN(std::string url, backend_stream_url(settings, reference, settings.download_quality));
  http::Request request = http::get_request(std::move(url));
  request.error_body_cap = kErrorBodyCap;
  TAMBER_TRY_STATUS(authorize_backend_request(request, settings));

  const std::string reference_text(reference);
  TrackTransfer t(events, reference_text, position, offline_dir, std::move(id));
  request.on_head = [&t](const http::Response& head) {
    // Files are opened only for a success status, so an error reply neither creates nor empties
    // one.
    if (!head.success()) return true;  // the body is the error's detail
    Status opened = t.open(head);
    if (opened.ok()) return true;
    t.failure = std::move(opened).error();
    return false;
  };
  request.body_sink = [&t](std::string_view chunk) { return t.piece(chunk); };

  auto sent = client.send(request);
  if (!sent.ok())
    return std::move(sent).error().context("Unable to download track data from " + url_for_message(stored_url));
  const http::Response& response = *sent;
  if (!response.success()) return backend_status_error("Tamber backend download request failed with ", response);
  // Checked before body_error, so that a full disk is reported as a write failure and not as
  // trouble reading from the server.
  if (t.failure) return std::move(*t.failure);
  if (response.body_error) {
    // The close result is ignored because the body error is already being returned; the partial
    // file keeps its temporary name.
    if (t.file) (void)t.close();
    return Error(*response.body_error).context("Unable to read downloaded track bytes from Tamber backend");
  }
  if (!t.file) {
    // A 2xx reply whose head came without our callback seeing it cannot happen;
    // an empty body still opened the file there.
    return Error(fmt::format("Unable to create offline track temp file at {}", offline_dir.string()));
  }
  // Closing comes before the rename so that a late write error shows while an earlier finished
  // copy is still in place.
  TAMBER_TRY_STATUS(t.close());
  std::error_code ec;
  fs::rename(t.temporary, t.finished, ec);
  if (ec) return Error(fmt::format("Unable to finalize offline track at {}", t.finished.string()));

  OfflineDownload record;
  record.track_path = reference_text;
  record.local_path = t.finished.string();
  record.content_type = t.content_type;
  record.quality = settings.download_quality;
  record.file_size = t.written;
  record.downloaded_at = utc_now_with_millis();
  return record;
}

}  // namespace tamber::backend
