#pragma once
// ShellHost: what the core needs of the program's window shell, so that the
// command handler and the bodies never know which shell runs them. Two
// implementations: the GTK window (the product) and the HTTP shell (tests and
// end-to-end runs).
//
// A host is created in main() and lives until the process ends (it is never
// destroyed while a thread of the core may still use it), so the core may keep
// plain references to it, its EventSink side included.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/media_display.h"
#include "shared/answer_text.h"
#include "shared/event_sink.h"
#include "shared/result.h"

namespace tamber {

// The shared application state of src/app. Hosts only store and hand it out,
// so they need no definition of it.
struct AppState;

// ---------------------------------------------------------------------------
// Compiled-in configuration the host builds its window from.

struct WindowConfig {
  std::string label = "main";
  std::string title = "Tamber";
  double width = 1440;   // logical pixels
  double height = 960;   // logical pixels
  bool resizable = true;
};

struct AppConfig {
  std::string product_name = "Tamber";
  std::string version = "0.1.2";
  std::string identifier = "com.corvinhatch.tamber";
  WindowConfig main_window;
};

// ---------------------------------------------------------------------------
// Commands: one call of the page's command bridge.

// The argument body: normally JSON text (the page sends one object whose keys
// are the camelCase argument keys); the bridge can also deliver raw bytes.
struct CommandPayload {
  enum class Kind { kJson, kBytes };
  Kind kind = Kind::kJson;
  std::string data;  // JSON text, or the raw bytes

  static CommandPayload json(std::string text) { return {Kind::kJson, std::move(text)}; }
  static CommandPayload bytes(std::string raw) { return {Kind::kBytes, std::move(raw)}; }
};

// The outcome a call is answered with: resolved with a JSON text, or rejected
// with a JSON value (for our commands always a JSON string holding the text).
struct CommandAnswer {
  bool ok = false;
  std::string json;
};

// The same, its text possibly in pieces (a large library answer), for the
// shells, which send the pieces as they lie.
struct PiecedAnswer {
  bool ok = false;
  AnswerText text;
};

// Answers one call exactly once, from any thread; later answers are ignored.
// A responder made with taking_pieces hands every answer over as it is; any
// other joins a pieced answer into one text first.
class Responder {
 public:
  using Deliver = std::function<void(CommandAnswer)>;
  using DeliverPieces = std::function<void(PiecedAnswer)>;
  explicit Responder(Deliver deliver) : deliver_(std::move(deliver)) {}
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  static std::shared_ptr<Responder> taking_pieces(DeliverPieces deliver) {
    auto r = std::make_shared<Responder>(nullptr);
    r->deliver_pieces_ = std::move(deliver);
    return r;
  }

  void resolve(std::string json) { answer({true, std::move(json)}); }
  void resolve(AnswerText text) {
    if (answered_.exchange(true)) return;
    if (deliver_pieces_) {
      deliver_pieces_({true, std::move(text)});
    } else if (deliver_) {
      deliver_({true, std::move(text).join()});
    }
  }
  void reject(std::string json) { answer({false, std::move(json)}); }
  void answer(CommandAnswer a) {
    if (answered_.exchange(true)) return;
    if (deliver_pieces_) {
      deliver_pieces_({a.ok, AnswerText(std::move(a.json))});
    } else if (deliver_) {
      deliver_(std::move(a));
    }
  }
  bool answered() const { return answered_.load(); }

 private:
  Deliver deliver_;
  DeliverPieces deliver_pieces_;
  std::atomic<bool> answered_{false};
};

struct CommandCall {
  std::string name;  // as sent, compared as bytes
  CommandPayload payload;
  std::shared_ptr<Responder> responder;
};

// The router of calls registered with the host (the core's dispatch; each
// command's own handler sits behind it). Returns false when the name is
// not a command: the call is then untouched and the host answers it with
// "Command <name> not found". Returns true when it took the call (answered at
// once, or later from a task); it may have moved from `call`.
using CallDispatcher = std::function<bool(CommandCall& call)>;

// The not-found rejection text both hosts use.
inline std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// ---------------------------------------------------------------------------
// Run events of the event loop. Closing the window delivers kExitRequested and
// then kExit; the host ends the process after the kExit callback returns.

enum class RunEvent { kReady, kExitRequested, kExit };

struct ShellHooks {
  // Called once on the loop thread after the loop is ready and the main window
  // exists; no command is handled before it returns. It stops the process
  // itself on failure.
  std::function<void()> setup;
  CallDispatcher invoke;
  std::function<void(RunEvent)> run_event;
};

// ---------------------------------------------------------------------------
// Window operations the page may ask for (each checked against the capability
// list first, src/platform/capabilities.h).

enum class WindowTheme { kLight, kDark };

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowSize {
  enum class Unit { kLogical, kPhysical };
  Unit unit = Unit::kLogical;
  double width = 0;
  double height = 0;
};

// ---------------------------------------------------------------------------
// The native open dialog.

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::vector<DialogFilter> filters;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
};

// Cancelled (monostate), one path, or a list of paths when `multiple` was set.
using DialogSelection = std::variant<std::monostate, std::string, std::vector<std::string>>;

// ---------------------------------------------------------------------------

class ShellHost : public EventSink {
 public:
  ~ShellHost() override = default;

  // Event emission, from any thread: sends the event to the page (every
  // window / every listener). A failed delivery is dropped.
  void emit(std::string_view name, std::string payload_json) override = 0;

  // Managed state. manage_state registers the one AppState (a second
  // registration is ignored); app_state() is null until then. Thread-safe.
  virtual void manage_state(std::shared_ptr<AppState> state) = 0;
  virtual std::shared_ptr<AppState> app_state() const = 0;

  // Where the now-playing commands show what plays; none in the HTTP shell.
  virtual MediaDisplay* media_display() { return nullptr; }

  // The folder that holds the executable, when it can be named.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;

  // Hands an http(s) URL to the system's URL handler (the HTTP shell records
  // it instead). The caller has already checked the scheme.
  virtual Status open_external_url(const std::string& url) = 0;

  // Window queries and operations of the main window, on the loop thread.
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<bool> is_always_on_top() = 0;
  virtual Result<bool> is_resizable() = 0;
  virtual Result<WindowTheme> theme() = 0;
  virtual Status set_theme(std::optional<WindowTheme> theme) = 0;  // nullopt: follow the system
  virtual Status set_size(WindowSize size) = 0;
  virtual Status set_resizable(bool resizable) = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  virtual Status start_dragging() = 0;

  // The native open dialog. `done` is called exactly once, on the loop thread,
  // with the selection or an error; it may be called before open_dialog returns.
  virtual void open_dialog(OpenDialogOptions options,
                           std::function<void(Result<DialogSelection>)> done) = 0;

  // Builds the main window from `config`, runs the event loop with `hooks`
  // and returns the process exit code when the loop ends.
  virtual int run(const AppConfig& config, ShellHooks hooks) = 0;
};

}  // namespace tamber
