/*
 * Answers the runtime information and passes web links to the shell host. Neither handler looks
 * the application state up, so both work without it.
 */
#include "app/commands/runtime_commands.h"

#include <string>

#include "platform/app_config.h"
#include "shared/text.h"

namespace tamber::app {

CommandOutcome handle_get_runtime_info(const Invocation&) { return json_answer(get_runtime_info()); }

CommandOutcome handle_open_external_url(const Invocation& c, std::string url) {
  return answer_null(open_external_url(c.host(), url));
}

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

}  // namespace tamber::app
