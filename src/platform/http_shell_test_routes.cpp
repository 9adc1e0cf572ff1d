/*
 * Lets outside checks read and script an in-memory window over HTTP. GET routes turn its state
 * into JSON; POST routes that take a body refuse one they cannot use with 400, otherwise change
 * the state and answer null. The server runs handlers on its own worker threads, so the window's
 * fields are read and written under window_mutex. Two routes also act on the shell: a system theme
 * change may emit an event, and the exit route asks it to end.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/capabilities.h"
#include "platform/detail/http_shell_window.h"
#include "platform/http_shell.h"

namespace tamber::platform::detail {

namespace {

using nlohmann::json;

// A blank body counts as {}, so a caller may send nothing where every member is optional. Parsing
// runs without exceptions: broken text comes back as a discarded value and becomes an error, as
// does valid JSON of another kind, such as [1].
Result<json> body_object(const httplib::Request& req) {
  if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
  json v = json::parse(req.body, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return Error("expected a JSON object");
  return v;
}

// The member `key` of the request's JSON object, when it is there and `fits`.
std::optional<json> member_of(const httplib::Request& req, const char* key, bool (*fits)(const json&)) {
  auto body = body_object(req);
  // The contains test has to come before the lookup: operator[] on a non-const object inserts a
  // missing key as null, and a `fits` that accepts null would then take an absent member for an
  // explicit null.
  if (!body.ok() || !body->contains(key) || !fits((*body)[key])) return std::nullopt;
  return (*body)[key];
}

// Takes the lock itself and holds it for the whole answer, so the values belong to one moment.
json window_json(EmulatedWindow& w) {
  std::lock_guard lock(w.window_mutex);
  auto theme_text = [](WindowTheme t) { return t == WindowTheme::kDark ? "dark" : "light"; };
  // Inner sizes are the logical size times the scale, rounded to the nearest integer with halves
  // away from zero: 1001 at 1.5 is 1501.5 and reports 1502. A null explicitTheme means none is
  // set.
  return {{"width", w.logical_width},
          {"height", w.logical_height},
          {"innerWidth", static_cast<std::uint32_t>(std::lround(w.logical_width * w.scale))},
          {"innerHeight", static_cast<std::uint32_t>(std::lround(w.logical_height * w.scale))},
          {"scaleFactor", w.scale},
          {"resizable", w.resizable},
          {"alwaysOnTop", w.on_top},
          {"theme", theme_text(w.effective_theme())},
          {"explicitTheme", w.explicit_theme ? json(theme_text(*w.explicit_theme)) : json(nullptr)},
          {"systemTheme", theme_text(w.system_theme)},
          {"drags", w.drags}};
}

}  // namespace

// The handlers keep a pointer to the window and a reference to the shell, so both must live as
// long as the server can run these routes.
void install_test_routes(httplib::Server& server, EmulatedWindow& window, HttpShell& shell) {
  EmulatedWindow* w = &window;
  server.Get("/test/window", [w](const httplib::Request&, httplib::Response& res) {
    res.set_content(json_text(window_json(*w)), "application/json");
  });

  server.Post("/test/system-theme", [w, &shell](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req);
    auto theme = body.ok() ? body->value("theme", std::string()) : std::string();
    if (theme != "light" && theme != "dark") return refuse(res, 400, "expected {\"theme\":\"light\"|\"dark\"}");
    bool changed = false;
    WindowTheme now{};
    {
      // Both readings of the effective theme and the change between them share one lock, so the
      // comparison reflects this request alone.
      std::lock_guard lock(w->window_mutex);
      WindowTheme before = w->effective_theme();
      w->system_theme = theme == "dark" ? WindowTheme::kDark : WindowTheme::kLight;
      now = w->effective_theme();
      changed = now != before;
    }
    // Emitted after the lock is let go, so the shell's event work never runs under it here. A
    // system theme that leaves the effective one as it was sends nothing.
    if (changed) shell.emit(kThemeChangedEvent, json_text(now == WindowTheme::kDark ? "dark" : "light"));
    res.set_content("null", "application/json");
  });

  server.Post("/test/window-size", [w](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req);
    if (!body.ok()) return refuse(res, 400, body.error().message());
    std::lock_guard lock(w->window_mutex);
    // Members that are absent or not numbers are passed over: {"width":900} leaves the height and
    // the scale alone.
    if (body->contains("width") && (*body)["width"].is_number()) w->logical_width = (*body)["width"];
    if (body->contains("height") && (*body)["height"].is_number()) w->logical_height = (*body)["height"];
    if (body->contains("scaleFactor") && (*body)["scaleFactor"].is_number()) w->scale = (*body)["scaleFactor"];
    res.set_content("null", "application/json");
  });

  server.Post("/test/fail-next", [w](const httplib::Request& req, httplib::Response& res) {
    auto error = member_of(req, "error", [](const json& v) { return v.is_string(); });
    if (!error) return refuse(res, 400, "expected {\"error\":text}");
    std::lock_guard lock(w->window_mutex);
    // One text is held, so a second request replaces a failure still waiting.
    w->next_failure = error->get<std::string>();
    res.set_content("null", "application/json");
  });

  server.Post("/test/dialog-answers", [w](const httplib::Request& req, httplib::Response& res) {
    auto answers = member_of(req, "answers", [](const json& v) { return v.is_array(); });
    if (!answers) return refuse(res, 400, "expected {\"answers\":[...]}");
    std::lock_guard lock(w->window_mutex);
    // All answers are checked before the first is queued: [null, 5] is refused as a whole and
    // leaves the queue as it was.
    for (const auto& a : *answers) {
      bool fits = a.is_null() || a.is_string() ||
                  (a.is_array() && std::all_of(a.begin(), a.end(), [](const json& p) { return p.is_string(); }));
      if (!fits) return refuse(res, 400, "an answer is null, a path or a list of paths");
    }
    // Appended behind answers already waiting, in the order given.
    for (const auto& a : *answers) w->dialog_answers.push_back(a);
    res.set_content("null", "application/json");
  });

  server.Get("/test/dialog-requests", [w](const httplib::Request&, httplib::Response& res) {
    // Reading does not empty the list, so repeated requests see earlier entries too.
    std::lock_guard lock(w->window_mutex);
    res.set_content(json_text(json(w->dialog_requests)), "application/json");
  });

  server.Get("/test/opened-urls", [w](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(w->window_mutex);
    res.set_content(json_text(json(w->opened_urls)), "application/json");
  });

  server.Post("/test/open-url-failure", [w](const httplib::Request& req, httplib::Response& res) {
    auto error = member_of(req, "error", [](const json& v) { return v.is_string() || v.is_null(); });
    if (!error) return refuse(res, 400, "expected {\"error\":text|null}");
    std::lock_guard lock(w->window_mutex);
    // An explicit null ends the scripted failure; a body without the member was refused above.
    if (error->is_null()) w->open_url_failure.reset();
    else w->open_url_failure = error->get<std::string>();
    res.set_content("null", "application/json");
  });

  // The exit waits until the answer is written: the loop's end stops the
  // server and would otherwise cut this very reply.
  server.Post("/test/exit", [&shell](const httplib::Request&, httplib::Response& res) {
    // The declared length is the four bytes of null. The provider can be asked for a part of them,
    // hence the offset. The last callback ignores its success flag, so the exit is requested even
    // when the client has gone.
    res.set_content_provider(
        4, "application/json",
        [](size_t offset, size_t length, httplib::DataSink& sink) {
          return sink.write(std::string_view("null").substr(offset, length).data(), length);
        },
        [&shell](bool) { shell.request_exit(); });
  });
}

}  // namespace tamber::platform::detail
