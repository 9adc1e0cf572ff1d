/*
 * Supplies version information, opens web links through the shell, and turns a failed MusicBrainz
 * exchange into text for the user. The three functions share no state.
 */
#include "app/commands/bodies/runtime_bodies.h"

#include "platform/app_config.h"
#include "shared/text.h"

namespace tamber::app::bodies {

RuntimeInfo get_runtime_info() {
  RuntimeInfo info;
  info.app_version = build_app_context().package.version.text();
  info.loudness_analysis_version = kLoudnessAnalysisVersion;
  return info;
}

Status open_external_url(ShellHost& host, std::string_view url) {
  const std::string trimmed(trim_unicode_white_space(url));
  if (!trimmed.starts_with("https://") && !trimmed.starts_with("http://"))
    return Error("Only http:// and https:// URLs can be opened");
  auto opened = host.open_external_url(trimmed);
  if (!opened.ok()) return Error("Failed to open external URL: " + opened.error().message());
  return ok_status();
}

std::string musicbrainz_error_message(std::string_view error_text) {
  std::string lower(error_text);
  // Only A to Z are lowered, so bytes of UTF-8 text stay as they are: 'R' is 82 - 65 + 97 = 114,
  // 'r'.
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  // A 503 alone may be a plain outage, so it counts only when the text also mentions a rate limit.
  const bool rate_limited = has("allowable rate limit") || has("too many requests") || has("returned 429") ||
                            (has("503 service unavailable") && has("rate limit"));
  if (rate_limited) return "MusicBrainz is rate-limiting requests right now. Please try again in a minute or two.";
  return "Tamber couldn't refresh metadata from MusicBrainz right now. Please try again later.";
}

}  // namespace tamber::app::bodies
