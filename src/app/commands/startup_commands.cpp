/*
 * Answers the start-up commands and holds two comparison helpers that touch no state. Each handler
 * takes the application state from the call, opens a library source for it and asks that source's
 * library for one form of the start-up answer; the first step that fails ends the call with its
 * error. The helpers decide whether a cached payload belongs to the current server account, and in
 * which order tracks are listed.
 */
#include "app/commands/startup_commands.h"

#include <optional>
#include <string>

#include "app/commands/detail/support.h"
#include "shared/text.h"

namespace tamber::app {

namespace {

// Trims first, so that slashes followed by blanks are still found at the end: "host/api// "
// becomes "host/api", while "/" or blanks alone become none.
std::optional<std::string> normalized_url(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  std::string_view t = trim_unicode_white_space(*url);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> normalized_user(const std::optional<std::string>& user) {
  if (!user) return std::nullopt;
  std::string_view t = trim_unicode_white_space(*user);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Absent before present, then the values' own order.
template <class T>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
  // With a side missing, the difference of the two flags is the order: absent against present
  // gives 0 - 1 = -1, and two absent values give 0.
  if (!a || !b) return int(bool(a)) - int(bool(b));
  if (*a < *b) return -1;
  return *b < *a ? 1 : 0;
}

int compare_text(const std::string& a, const std::string& b) {
  const int c = a.compare(b);  // byte order: char_traits<char> compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

CommandOutcome handle_bootstrap_app_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return bootstrap_app_state(*state);
}

CommandOutcome handle_bootstrap_cached_app_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return bootstrap_cached_app_state(*state);
}

CommandOutcome handle_bootstrap_app(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(*state));
  return source->library().bootstrap_answer();
}

bool bootstrap_cache_matches_settings(const AppSettings& cached, const AppSettings& current) {
  // Local mode on either side is never a match, even when the stored URLs are equal.
  if (!is_backend_mode(cached) || !is_backend_mode(current)) return false;
  // Two absent values compare equal, so a user name of blanks matches one that was never set.
  return normalized_url(cached.tamber_backend_url) == normalized_url(current.tamber_backend_url) &&
         normalized_user(cached.tamber_backend_username) == normalized_user(current.tamber_backend_username);
}

// The first key that differs decides. Path comes last, so two tracks tie only when their paths are
// equal too.
int compare_library_tracks(const Track& a, const Track& b) {
  if (int c = compare_optional(a.album_artist, b.album_artist)) return c;
  if (int c = compare_optional(a.artist, b.artist)) return c;
  if (int c = compare_optional(a.album, b.album)) return c;
  if (int c = compare_optional(a.disc_number, b.disc_number)) return c;
  if (int c = compare_optional(a.track_number, b.track_number)) return c;
  if (int c = compare_text(a.title, b.title)) return c;
  return compare_text(a.path, b.path);
}

Result<StartupPayload> load_startup_payload(AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().startup_payload();
}

Result<AnswerText> bootstrap_app_state(AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().startup_answer();
}

Result<AnswerText> bootstrap_cached_app_state(AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().cached_startup_answer();
}

}  // namespace tamber::app
