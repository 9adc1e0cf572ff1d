// Start-up state, runtime information and external links.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/commands/runners.h"
#include "app/secrets.h"
#include "db/library_query.h"
#include "db/settings_store.h"
#include "platform/app_config.h"
#include "shared/model/command_results.h"

namespace tamber::app::commands {

namespace {

bool is_white_space(std::uint32_t cp) {
  // Unicode White_Space.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Decodes the UTF-8 sequence of `len` bytes at `p` (already known well-formed
// enough to be white space or not); non-ASCII white space is 2 or 3 bytes.
std::uint32_t decode(std::string_view s, std::size_t at, std::size_t len) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  if (len == 1) return b(0);
  if (len == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 0;  // four-byte sequences hold no white space
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = sequence_length(static_cast<unsigned char>(s[begin]));
    if (len == 0 || begin + len > s.size() || !is_white_space(decode(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the lead byte of the last sequence.
    std::size_t lead = end - 1;
    while (lead > begin && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80 && end - lead < 3) --lead;
    std::size_t len = sequence_length(static_cast<unsigned char>(s[lead]));
    if (len == 0 || lead + len != end || !is_white_space(decode(s, lead, len))) break;
    end = lead;
  }
  return s.substr(begin, end - begin);
}


// The local branch of the start-up state; backend mode needs the backend
// client, which this build does not have yet.
Result<StartupPayload> load_startup_payload(const Invocation& c, const AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(state.db_path, secret_store()));
  if (settings.library_source != LibrarySource::local_folders) return c.not_available();
  TAMBER_ASSIGN_OR_RETURN(auto bootstrap, db::load_bootstrap_payload(state.db_path, secret_store()));
  StartupPayload payload;
  payload.bootstrap = std::move(bootstrap);
  return payload;
}

}  // namespace

CommandOutcome bootstrap_app_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, load_startup_payload(c, *state));
  return json_answer(payload);
}

CommandOutcome bootstrap_cached_app_state(const Invocation& c) {
  // Local mode answers as bootstrap_app_state; only backend mode has a cache to use.
  return bootstrap_app_state(c);
}

CommandOutcome bootstrap_app(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, load_startup_payload(c, *state));
  return json_answer(payload.bootstrap);
}

CommandOutcome get_runtime_info(const Invocation&) {
  RuntimeInfo info;
  info.app_version = build_app_context().package.version.text();
  info.loudness_analysis_version = 2;
  return json_answer(info);
}

CommandOutcome open_external_url(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto url, c.string("url"));
  std::string trimmed(trim_white_space(url));
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://"))
    return Error("Only http:// and https:// URLs can be opened");
  return answer_null(c.host().open_external_url(trimmed));
}

}  // namespace tamber::app::commands
