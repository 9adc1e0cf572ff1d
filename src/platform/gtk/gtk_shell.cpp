#include "platform/gtk/gtk_shell.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/capabilities.h"
#include "platform/child_process.h"
#include "platform/command_thread.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_theme.h"
#include "platform/gtk/gtk_web_memory.h"
#include "platform/gtk/mpris.h"
#include "platform/gtk/web_origin.h"
#include "platform/process_info.h"
#include "shared/answer_delta.h"
#include "shared/answer_text.h"

namespace tamber::platform {
namespace {

using nlohmann::json;

// The page installs this receiver; the body is constant and the message is
// passed as an argument, so no payload text ever becomes script source.
constexpr const char* kReceiveBody =
    "const r = window.__tamberNative;"
    "if (r && typeof r.receive === 'function') r.receive(message);";

// Answers reach the page as the envelope's head and the answer's own bytes,
// joined there: GLib reads the answer where it was written, so a large
// library's tens of megabytes are not copied into an envelope and again into
// a GVariant before the page sees them.
constexpr const char* kReceiveAnswerBody =
    "const r = window.__tamberNative;"
    "if (r && typeof r.receive === 'function') r.receive(head + value + '}');";

// After the page is gone, messages it sent on its way out may still be queued.
constexpr auto kCloseQuietPeriod = std::chrono::milliseconds(120);

// Where the page fetches a large answer: a path no asset has, with a random
// name per answer.
constexpr std::string_view kAnswerPathPrefix = "/.answers/";
constexpr std::size_t kMaxUnfetchedAnswers = 8;

// The page extension's messages (page_extension.cpp).
constexpr std::string_view kAnswerBytesMessage = "tamber.answer-bytes:";
constexpr std::string_view kPageExtensionReady = "tamber.page-extension";
constexpr std::string_view kPageRestMessage = "tamber.page-rest";
// An answer of this size or more (a library payload, even at a thousand
// tracks) leaves the page's last payload and what its views built from it as
// garbage, which a page at rest may keep for long: once the page has had no
// such answer for a while, the extension has its script heap collected
// (page_extension.cpp).
constexpr std::size_t kRestCollectBytes = 64u << 10;
constexpr guint kPageRestMs = 10'000;
// The collection holds the page for a while (some 100 ms at 100,000 tracks):
// it waits until the user's clicks, keys and scrolling have paused this long.
constexpr std::chrono::milliseconds kRestAfterInput{2'000};

std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string json_string(std::string_view text) { return json_text(std::string(text)); }

// GVariant strings must be UTF-8; a stray byte from a file name must not drop
// the whole answer.
std::string valid_utf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

std::string answer_head(double id, bool ok) {
  return "{\"kind\":\"answer\",\"id\":" + json_text(json(id)) + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":");
}

std::string event_message(std::string_view name, std::string_view payload_json) {
  std::string out = "{\"kind\":\"event\",\"event\":";
  out += json_string(name);
  out += ",\"payload\":";
  out += payload_json.empty() ? std::string_view("null") : payload_json;
  out += '}';
  return out;
}

// True for addresses of the assets' own origin: tamber://app/...
bool is_asset_uri(const char* uri) {
  return web_origin_of(uri) == WebOrigin{std::string(kAppScheme), "app", -1};
}

std::string string_field(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr std::string_view kMpvPropertyEvent = "mpv-property";

// The first window keeps its configured size where that fits; on a smaller
// screen it takes the monitor's work area instead, so that no part of it
// (the player bar at the bottom) opens out of reach.
void fit_work_area(int& width, int& height) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width > 0) width = std::min(width, area.width);
  if (area.height > 0) height = std::min(height, area.height);
}

// The smallest logical size of a resizable window (the layout's floor).
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 600;

}  // namespace

struct GtkShell::Impl : std::enable_shared_from_this<Impl> {
  GtkShellOptions options;

  // The app's origin: the embedded assets, or the development server.
  bool is_app_uri(const char* uri) const {
    if (options.dev_server_url.empty()) return is_asset_uri(uri);
    return same_web_origin(uri, options.dev_server_url.c_str());
  }
  std::string start_uri() const {
    if (!options.dev_server_url.empty()) return options.dev_server_url;
    return std::string(kAppOrigin) + options.start_path;
  }
  ShellHooks hooks;
  AppConfig config;
  std::unique_ptr<CommandThread> commands;

  mutable std::mutex state_mutex;
  std::shared_ptr<AppState> state;

  GtkApplication* app = nullptr;
  std::unique_ptr<Mpris> mpris;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;

  GdkEvent* pressed = nullptr;  // the last button press still held, for dragging
  bool on_top = false;          // GTK cannot read keep-above back; tracked here
  bool resizable = true;

  // A fixed size is kept by equal minimum and maximum hints rather than GTK's
  // own non-resizable mode, which sizes the window by the web view's natural
  // size (the page's layout width) and would ignore a smaller size.
  void fix_size(int w, int h) {
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = w;
    geometry.min_height = geometry.max_height = h;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  // A resizable window keeps the smallest size its layout is drawn for; the
  // mini player's fixed sizes lie below it and replace these hints.
  void keep_minimum_size() {
    // A screen smaller than the floor (a scaled laptop) keeps the whole
    // window, the player bar included, in reach instead.
    int width = kMinimumWidth;
    int height = kMinimumHeight;
    fit_work_area(width, height);
    GdkGeometry geometry{};
    geometry.min_width = width;
    geometry.min_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  GtkTheme theme;

  bool closing = false;
  bool exited = false;
  bool blank_loaded = false;
  int pending_calls = 0;
  std::chrono::steady_clock::time_point close_deadline;
  std::chrono::steady_clock::time_point last_message;
  guint close_timer = 0;
  guint rest_timer = 0;  // the page's collection at rest (collect_at_rest)
  std::chrono::steady_clock::time_point last_input;
  int exit_code = 0;

  bool page_extension_ready = false;  // the page process runs our extension
  bool automation_has_view = false;   // the automation session was handed the view

  std::function<void(const std::string&)> load_observer;
  bool committed_app = false;  // the committed document is of the app's origin
  std::chrono::steady_clock::time_point last_reload{};

  // --- delivery to the page -------------------------------------------------

  void deliver(std::string message) {
    if (view == nullptr || closing) return;
    message = valid_utf8(std::move(message));
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert_value(&dict, "message", g_variant_new_string(message.c_str()));
    call_page(kReceiveBody, g_variant_dict_end(&dict));
  }

  // `unread`: the page asked for the outcome only (a session save answers the
  // whole library); a success then goes as null, and the next large answer
  // is still told against the last one the page read.
  void deliver_answer(double id, PiecedAnswer answer, bool unread = false) {
    if (view == nullptr || closing) return;
    if (unread && answer.ok) {
      deliver_inline(id, {true, "null"});
      return;
    }
    if (answer.text.size() >= kRestCollectBytes) collect_at_rest();
    if (answer.ok && answer.text.size() >= kLargeAnswerBytes) {
      deliver(answer_head(id, true) + "null,\"bytes\":" + large_answer(std::move(answer.text)) + '}');
      return;
    }
    deliver_inline(id, {answer.ok, std::move(answer.text).join()});
  }

  // Each answer that leaves garbage in the page puts the collection off
  // again, so edits in a run are collected once, after the last; input puts
  // it off too, so that it never lands under a click or a scroll. Sent even
  // before the page has told that it runs the extension (a small library's
  // first answer may come first): a page without it ignores the message.
  void collect_at_rest(guint after_ms = kPageRestMs) {
    if (rest_timer) g_source_remove(rest_timer);
    rest_timer = g_timeout_add(
        after_ms,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->rest_timer = 0;
          const auto since_input = std::chrono::steady_clock::now() - self->last_input;
          if (since_input < kRestAfterInput) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(kRestAfterInput - since_input);
            self->collect_at_rest(static_cast<guint>(left.count()));
            return G_SOURCE_REMOVE;
          }
          if (self->view != nullptr && !self->closing)
            webkit_web_view_send_message_to_page(
                self->view, webkit_user_message_new(std::string(kPageRestMessage).c_str(), nullptr), nullptr,
                nullptr, nullptr);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Large answers stay here as the bytes the page reads. Handing tens of
  // megabytes to the page as a call argument costs seconds, and every fresh
  // megabyte the page process touches costs again: an edit's answer differs
  // from the last one in a few bytes, so the page is told only those, in
  // whole tracks, and builds the answer from the last one's tracks and the
  // text around them. A first answer, or one that differs too much, goes
  // whole: through the page extension in one message, else fetched from the
  // app's scheme. The message that settles the call keeps its place among the
  // others.
  struct LargeAnswer {
    std::string name;
    // As the core answered it: the kept library's rows stay where they lie,
    // shared with the library.
    std::shared_ptr<const AnswerText> bytes;
    std::optional<TrackList> tracks;
    bool unfetched = false;  // the page was told to fetch it and has not yet
  };
  // The latest, which the next one is told against, and those still to be
  // fetched; each fetchable by name while it is kept.
  std::deque<LargeAnswer> large_answers;

  void prune_large_answers() {
    std::size_t unfetched = 0;
    for (auto it = large_answers.rbegin(); it != large_answers.rend(); ++it)
      if (it->unfetched) ++unfetched;
    for (auto it = large_answers.begin(); it + 1 < large_answers.end();) {
      // A page that stops fetching cannot hold more than a few.
      if (!it->unfetched || unfetched > kMaxUnfetchedAnswers) {
        if (it->unfetched) --unfetched;
        it = large_answers.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::string large_answer(AnswerText answer) {
    auto bytes = std::make_shared<const AnswerText>(std::move(answer));
    LargeAnswer next{random_name(), bytes, track_list_of(*bytes)};
    json::object_t out{{"name", next.name}};
    std::optional<AnswerDelta> delta;
    if (!large_answers.empty()) {
      const LargeAnswer& last = large_answers.back();
      delta = answer_delta(*last.bytes, last.tracks, *bytes);
    }
    if (delta) {
      out["base"] = large_answers.back().name;
      out["length"] = bytes->size();
      out["ops"] = std::move(*delta);
    } else if (page_extension_ready && post_answer_bytes(next.name, *bytes)) {
      out["posted"] = true;
    } else {
      next.unfetched = true;
    }
    large_answers.push_back(std::move(next));
    prune_large_answers();
    return json_text(out);
  }

  static std::string random_name() {
    gchar* uuid = g_uuid_string_random();
    std::string name(uuid);
    g_free(uuid);
    return name;
  }

  // The bytes go to the page extension in a sealed memory file whose
  // descriptor rides with the message: as a message parameter, WebKit's IPC
  // copies them over and over (at 100,000 tracks a second on this loop and
  // as long again in the page process). False when no such file could be
  // made; the page then fetches the answer.
  // The pieces are written as they lie, so no joined copy is made.
  bool post_answer_bytes(const std::string& name, const AnswerText& answer) {
    const int fd = memfd_create("tamber-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    bool written = true;
    answer.for_each_piece([&](std::string_view piece) {
      for (std::size_t at = 0; written && at < piece.size();) {
        const ssize_t n = write(fd, piece.data() + at, piece.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else at += static_cast<std::size_t>(n);
      }
    });
    if (!written) {
      close(fd);
      return false;
    }
    // Sealed, the page process may map it without fearing a shorter file.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
      close(fd);
      return false;
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // owns fd now
    GVariant* parameters = g_variant_new("(th)", static_cast<guint64>(answer.size()), 0);
    webkit_web_view_send_message_to_page(
        view,
        webkit_user_message_new_with_fd_list((std::string(kAnswerBytesMessage) + name).c_str(), parameters, fds),
        nullptr, nullptr, nullptr);
    g_object_unref(fds);
    return true;
  }

  void deliver_inline(double id, CommandAnswer answer) {
    auto* value = new std::string(answer.json.empty() ? std::string("null") : valid_utf8(std::move(answer.json)));
    // The page's text ends at a NUL byte, as a C string would.
    if (const auto nul = value->find('\0'); nul != std::string::npos) value->resize(nul);
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert_value(&dict, "head", g_variant_new_string(answer_head(id, answer.ok).c_str()));
    // A string's serialised form is its bytes and the NUL after them, which
    // std::string keeps.
    g_variant_dict_insert_value(&dict, "value",
                                g_variant_new_from_data(
                                    G_VARIANT_TYPE_STRING, value->data(), value->size() + 1, TRUE,
                                    [](gpointer data) { delete static_cast<std::string*>(data); }, value));
    call_page(kReceiveAnswerBody, g_variant_dict_end(&dict));
  }

  // `arguments` is floating, as GLib's constructors make it. WebKit copies the
  // values out before it returns and neither sinks nor frees the variant, so
  // it is taken here and freed after: left floating, every event and every
  // answer sent inline (a whole library up to some 4 MB) stayed in memory.
  void call_page(const char* body, GVariant* arguments) {
    GVariant* owned = g_variant_ref_sink(arguments);
    webkit_web_view_call_async_javascript_function(
        view, body, -1, owned, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);  // a page that is gone drops the message
        },
        nullptr);
    g_variant_unref(owned);
  }

  // Runs `fn` on the loop thread later, if this shell still exists then.
  // Thread-safe.
  void post(std::function<void(Impl&)> fn) {
    struct Job {
      std::weak_ptr<Impl> impl;
      std::function<void(Impl&)> fn;
    };
    auto* job = new Job{weak_from_this(), std::move(fn)};
    // Always queued, also on the loop thread, so events and answers reach the
    // page in the order they were sent.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          if (auto impl = j->impl.lock()) j->fn(*impl);
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
  }

  // --- messages from the page -----------------------------------------------

  void on_message(std::string text) {
    last_message = std::chrono::steady_clock::now();
    // A command's head may be a line of its own with the arguments' JSON text
    // after it as it is: a large argument is then neither parsed nor copied
    // here, only by the command that reads it, off this thread.
    json msg;
    std::optional<std::string> args_text;
    if (const auto line_end = text.find('\n'); line_end != std::string::npos) {
      msg = json::parse(std::string_view(text).substr(0, line_end), nullptr, false);
      if (msg.is_object()) {
        text.erase(0, line_end + 1);
        args_text = std::move(text);
      }
    }
    if (!args_text) msg = json::parse(text, nullptr, false);
    if (!msg.is_object()) {
      std::fprintf(stderr, "Ignoring a malformed message from the page\n");
      return;
    }
    auto id_it = msg.find("id");
    if (id_it == msg.end() || !id_it->is_number()) {
      std::fprintf(stderr, "Ignoring a page message without an id\n");
      return;
    }
    const double id = id_it->get<double>();
    // The sender is the committed document, not a navigation still pending; while
    // closing, that is the app page being hidden.
    const bool from_app = committed_app;
    const std::string kind = string_field(msg, "kind");

    if (kind == "operation") {
      std::string op = string_field(msg, "op");
      std::string args = "{}";
      if (auto a = msg.find("args"); a != msg.end()) args = json_text(*a);
      std::weak_ptr<Impl> weak = weak_from_this();
      ++pending_calls;
      run_page_operation(*owner, op, args, config.main_window.label,
                         from_app ? RequestOrigin::kApp : RequestOrigin::kForeign,
                         [weak, id](CommandAnswer answer) {
                           if (auto impl = weak.lock()) {
                             --impl->pending_calls;
                             impl->deliver_answer(id, {answer.ok, std::move(answer.json)});
                           }
                         });
      return;
    }
    if (kind != "invoke") {
      std::fprintf(stderr, "Ignoring a page message of unknown kind\n");
      return;
    }
    std::string name = string_field(msg, "cmd");
    const auto unread_it = msg.find("unread");
    const bool unread = unread_it != msg.end() && unread_it->is_boolean() && unread_it->get<bool>();
    if (!from_app) {
      deliver_answer(id, {false, json_string(fmt::format("{} not allowed from outside the app", name))});
      return;
    }
    CommandPayload payload = CommandPayload::json("{}");
    if (auto a = msg.find("args"); a != msg.end() && a->is_string()) {
      payload = CommandPayload::json(a->get<std::string>());
    } else if (auto b = msg.find("bytes"); b != msg.end() && b->is_string()) {
      gsize len = 0;
      guchar* raw = g_base64_decode(b->get_ref<const std::string&>().c_str(), &len);
      payload = CommandPayload::bytes(std::string(reinterpret_cast<char*>(raw), len));
      g_free(raw);
    } else if (args_text) {
      payload = CommandPayload::json(std::move(*args_text));
    }

    ++pending_calls;
    std::weak_ptr<Impl> weak = weak_from_this();
    auto responder = Responder::taking_pieces([weak, id, unread](PiecedAnswer answer) {
      // Answers may come from any thread (async commands); the page is touched
      // only on the loop thread.
      if (auto impl = weak.lock()) {
        impl->post([id, unread, answer = std::move(answer)](Impl& self) mutable {
          --self.pending_calls;
          self.deliver_answer(id, std::move(answer), unread);
        });
      }
    });
    // Commands run one at a time in arrival order on the command thread, so
    // the window keeps repainting and answering while one works.
    auto job = [invoke = hooks.invoke, call = CommandCall{name, std::move(payload), responder}]() mutable {
      const std::string command = call.name;
      auto answer_to = call.responder;
      bool taken = false;
      try {
        taken = invoke ? invoke(call) : false;
      } catch (const std::exception& e) {
        // Nothing may unwind out of the thread; the page gets the failure as text.
        answer_to->reject(json_string(fmt::format("{} failed: {}", command, e.what())));
        return;
      } catch (...) {
        answer_to->reject(json_string(fmt::format("{} failed", command)));
        return;
      }
      if (!taken) answer_to->reject(json_string(command_not_found_text(command)));
    };
    if (commands) {
      commands->post(std::move(job));
    } else {
      job();
    }
  }

  // --- closing --------------------------------------------------------------

  // Closing lets the page's pagehide handlers run and their commands finish,
  // within a bounded time, and only then delivers the two exit events.
  void begin_close() {
    if (closing || exited) return;
    closing = true;
    auto now = std::chrono::steady_clock::now();
    close_deadline = now + options.close_budget;
    last_message = now;
    if (view != nullptr) {
      webkit_web_view_load_uri(view, "about:blank");
    } else {
      blank_loaded = true;
    }
    close_timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          auto t = std::chrono::steady_clock::now();
          bool quiet = t - self->last_message >= kCloseQuietPeriod;
          if ((self->blank_loaded && self->pending_calls <= 0 && quiet) ||
              t >= self->close_deadline) {
            self->close_timer = 0;
            self->finish_close();
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  void finish_close() {
    if (exited) return;
    exited = true;
    if (mpris) mpris->stop();
    if (hooks.run_event) {
      hooks.run_event(RunEvent::kExitRequested);
      hooks.run_event(RunEvent::kExit);
    }
    if (window != nullptr) {
      GtkWidget* w = window;
      window = nullptr;
      view = nullptr;
      gtk_widget_destroy(w);
    }
    if (app != nullptr) g_application_quit(G_APPLICATION(app));
  }

  // --- the desktop's media display ------------------------------------------

  void start_media_display() {
    MprisHooks mpris_hooks;
    mpris_hooks.raise = [this] { present(); };
    // As the close button: the page's pagehide work, then the exit events.
    mpris_hooks.quit = [this] { begin_close(); };
    // The page acts on it as on a click of its own control.
    mpris_hooks.control = [this](std::string payload) { deliver(event_message(kMediaControlEvent, payload)); };
    mpris = std::make_unique<Mpris>(config.product_name, config.identifier, std::move(mpris_hooks));
    mpris->start();
  }

  void present() {
    if (window != nullptr && !closing) gtk_window_present(GTK_WINDOW(window));
  }

  // A launch while this one runs: its window comes forward instead.
  static void on_activate(GApplication*, gpointer data) { static_cast<Impl*>(data)->present(); }

  // --- GTK and WebKit callbacks ---------------------------------------------

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->begin_close();
    return TRUE;  // the window goes once the page is done
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_ABOVE)
      self->on_top = (event->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
    return FALSE;
  }

  // The page's alert, confirm and prompt are the app's own dialogs, not the
  // web view's sheet drawn into (and blocking) the page.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    show_script_dialog(GTK_WINDOW(self->window), self->config.main_window.title.c_str(), request);
    return TRUE;
  }

  static gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->last_input = std::chrono::steady_clock::now();
    return FALSE;
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->last_input = std::chrono::steady_clock::now();
    if (self->pressed) gdk_event_free(self->pressed);
    self->pressed = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    return FALSE;
  }

  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->pressed) gdk_event_free(self->pressed);
    self->pressed = nullptr;
    return FALSE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);  // one window, never more
      return TRUE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (self->is_app_uri(uri) || (self->closing && uri && std::string_view(uri) == "about:blank")) {
      webkit_policy_decision_use(decision);
    } else {
      // Links, dropped files and anything else off the app's origin.
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED && !self->closing) {
      self->committed_app = self->is_app_uri(uri);
      self->large_answers.clear();
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (self->closing) {
      if (uri && std::string_view(uri) == "about:blank") self->blank_loaded = true;
      return;
    }
    if (self->load_observer) self->load_observer(uri ? uri : "");
  }

  static gboolean on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->page_extension_ready = false;
    std::fprintf(stderr, "The web view's page process ended unexpectedly (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
    // A blank window helps nobody: load the interface again, once per minute at most.
    auto now = std::chrono::steady_clock::now();
    if (!self->closing && now - self->last_reload > std::chrono::minutes(1)) {
      self->last_reload = now;
      webkit_web_view_load_uri(view, self->start_uri().c_str());
    }
    return FALSE;
  }

  // --- automation (end-to-end tests only) -----------------------------------

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_automation_web_view), self);
  }

  // The session drives the one window there is; it never opens another.
  static WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->automation_has_view || self->closing) return nullptr;
    self->automation_has_view = true;
    return self->view;
  }

  static void on_view_close(WebKitWebView*, gpointer data) { static_cast<Impl*>(data)->begin_close(); }

  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (std::string_view(webkit_user_message_get_name(message)) != kPageExtensionReady) return FALSE;
    static_cast<Impl*>(data)->page_extension_ready = true;
    return TRUE;
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
      std::fprintf(stderr, "Ignoring a page message that is not text\n");
      return;
    }
    gchar* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    self->on_message(std::move(message));
  }

  void serve_answer(WebKitURISchemeRequest* request, std::string_view path) {
    const std::string_view name = path.substr(kAnswerPathPrefix.size());
    auto it = std::find_if(large_answers.begin(), large_answers.end(),
                           [&](const LargeAnswer& kept) { return kept.name == name; });
    if (it == large_answers.end()) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The answer is no longer available");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The stream reads the answer's pieces where they lie.
    const std::shared_ptr<const AnswerText> answer = it->bytes;
    it->unfetched = false;
    prune_large_answers();
    GInputStream* stream = g_memory_input_stream_new();
    for (const std::string_view piece : answer->pieces()) {
      auto* held = new std::shared_ptr<const AnswerText>(answer);
      GBytes* bytes = g_bytes_new_with_free_func(
          piece.data(), piece.size(), [](gpointer p) { delete static_cast<std::shared_ptr<const AnswerText>*>(p); },
          held);
      g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
      g_bytes_unref(bytes);
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (is_asset_uri(uri) && path && std::string_view(path).starts_with(kAnswerPathPrefix)) {
      self->serve_answer(request, path);
      return;
    }
    std::optional<PageAsset> asset;
    if (is_asset_uri(uri) && self->options.assets) {
      std::string_view p = path ? path : "/";
      if (p.empty() || p == "/") p = "/index.html";
      asset = self->options.assets(p);
    }
    if (!asset || !asset->body) {
      GInputStream* empty = g_memory_input_stream_new();
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
      webkit_uri_scheme_response_set_status(response, 404, "Not Found");
      webkit_uri_scheme_response_set_content_type(response, "text/plain");
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(empty);
      return;
    }
    // The stream borrows the shared body; the holder keeps it alive.
    auto* holder = new std::shared_ptr<const std::string>(asset->body);
    GBytes* bytes = g_bytes_new_with_free_func(
        (*holder)->data(), (*holder)->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // --- building the window --------------------------------------------------

  void create_window() {
    built = true;
    WebKitWebsiteDataManager* data = nullptr;
    if (options.webview_data_dir.empty()) {
      data = webkit_website_data_manager_new_ephemeral();
    } else {
      std::error_code ec;
      std::filesystem::create_directories(options.webview_data_dir, ec);
      if (ec) {
        std::fprintf(stderr, "Unable to create the web view data folder %s: %s\n",
                     options.webview_data_dir.c_str(), ec.message().c_str());
      } else {
        std::filesystem::permissions(options.webview_data_dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
      }
      const std::string data_dir = options.webview_data_dir.string();
      const std::string cache_dir = (options.webview_data_dir / "cache").string();
      data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                             "base-cache-directory", cache_dir.c_str(), nullptr);
    }
    context = new_web_context(data);
    g_object_unref(data);
    if (!options.page_extensions_dir.empty()) {
      const std::string dir = options.page_extensions_dir.string();
      const std::string app = options.dev_server_url.empty() ? std::string(kAppOrigin) + "/" : options.dev_server_url;
      webkit_web_context_set_web_extensions_directory(context, dir.c_str());
      webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(app.c_str()));
    }
    webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(),
                                           &Impl::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure: the clipboard needs a secure context. CORS-enabled: the entry
    // document loads its module script with the cross-origin attribute.
    webkit_security_manager_register_uri_scheme_as_secure(security, "tamber");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tamber");

    content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::tamber",
                     G_CALLBACK(&Impl::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, "tamber");

    if (options.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
    }
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, "is-controlled-by-automation",
                                        options.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    set_rendering_policy(settings);

    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(&Impl::on_web_process_terminated), this);
    g_signal_connect(view, "user-message-received", G_CALLBACK(&Impl::on_user_message), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(&Impl::on_script_dialog), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&Impl::on_button_press), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(&Impl::on_button_release), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(&Impl::on_input), this);
    g_signal_connect(view, "scroll-event", G_CALLBACK(&Impl::on_input), this);
    // The driver ends its session by closing the window: as the close button does.
    if (options.automation) g_signal_connect(view, "close", G_CALLBACK(&Impl::on_view_close), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const auto& wc = config.main_window;
    gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
    int first_width = static_cast<int>(std::lround(wc.width));
    int first_height = static_cast<int>(std::lround(wc.height));
    fit_work_area(first_width, first_height);
    gtk_window_set_default_size(GTK_WINDOW(window), first_width, first_height);
    resizable = true;
    keep_minimum_size();
    if (!wc.resizable) {
      resizable = false;
      fix_size(static_cast<int>(std::lround(wc.width)), static_cast<int>(std::lround(wc.height)));
    }
    gtk_window_set_role(GTK_WINDOW(window), wc.label.c_str());
    if (!options.window_icon.pixels.empty() &&
        options.window_icon.pixels.size() >=
            static_cast<std::size_t>(options.window_icon.width) * options.window_icon.height * 4) {
      GdkPixbuf* borrowed = gdk_pixbuf_new_from_data(
          options.window_icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
          options.window_icon.width, options.window_icon.height, options.window_icon.width * 4,
          nullptr, nullptr);
      // GTK may keep the icon longer than the caller keeps its pixels.
      GdkPixbuf* icon = gdk_pixbuf_copy(borrowed);
      g_object_unref(borrowed);
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&Impl::on_window_state), this);

    theme.start([this](WindowTheme now) {
      deliver(event_message(kThemeChangedEvent, now == WindowTheme::kDark ? "\"dark\"" : "\"light\""));
    });

    webkit_web_view_load_uri(view, start_uri().c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
  }

  void tear_down() {
    // A command still running finishes first: it may use the shell.
    if (commands) commands->stop();
    mpris.reset();
    if (!built) return;
    built = false;
    theme.stop();
    if (close_timer) g_source_remove(close_timer);
    close_timer = 0;
    if (rest_timer) g_source_remove(rest_timer);
    rest_timer = 0;
    if (window) gtk_widget_destroy(window);
    window = nullptr;
    view = nullptr;
    if (content) g_object_unref(content);
    content = nullptr;
    if (context) g_object_unref(context);
    context = nullptr;
    if (pressed) gdk_event_free(pressed);
    pressed = nullptr;
  }

  ShellHost* owner = nullptr;
  bool built = false;  // GTK objects exist and need tearing down
};

GtkShell::GtkShell(GtkShellOptions options)
    : impl_(std::make_shared<Impl>()), display_(std::make_unique<Display>(impl_)) {
  impl_->options = std::move(options);
}

GtkShell::~GtkShell() { impl_->tear_down(); }

void GtkShell::emit(std::string_view name, std::string payload_json) {
  std::weak_ptr<Impl> weak = impl_;
  auto impl = weak.lock();
  if (!impl) return;
  // mpv's readings also reach the desktop's media display, in the same order.
  std::optional<std::string> reading;
  if (name == kMpvPropertyEvent) reading = payload_json;
  impl->post([message = event_message(name, payload_json), reading = std::move(reading)](Impl& self) mutable {
    if (reading && self.mpris) self.mpris->mpv_property(*reading);
    self.deliver(std::move(message));
  });
}

// The now-playing commands run on the command thread; the display lives on the loop.
class GtkShell::Display final : public MediaDisplay {
 public:
  explicit Display(std::weak_ptr<Impl> impl) : impl_(std::move(impl)) {}
  void show(MediaDisplayTrack track) override {
    if (auto impl = impl_.lock())
      impl->post([track = std::move(track)](Impl& self) {
        if (self.mpris) self.mpris->show(track);
      });
  }
  void clear() override {
    if (auto impl = impl_.lock())
      impl->post([](Impl& self) {
        if (self.mpris) self.mpris->clear();
      });
  }

 private:
  std::weak_ptr<Impl> impl_;
};

MediaDisplay* GtkShell::media_display() { return display_.get(); }

void GtkShell::manage_state(std::shared_ptr<AppState> state) {
  std::lock_guard lock(impl_->state_mutex);
  if (!impl_->state) impl_->state = std::move(state);
}

std::shared_ptr<AppState> GtkShell::app_state() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->state;
}

std::optional<std::filesystem::path> GtkShell::resource_dir() const {
  auto dir = resource_directory();
  if (dir.empty()) return std::nullopt;
  return dir;
}

Status GtkShell::open_external_url(const std::string& url) {
  auto pid = spawn_detached({"xdg-open", url});
  if (!pid.ok()) return std::move(pid).error().context("Unable to open the link");
  // Not waited for: the answer goes back once the handler started. Only this
  // pid is reaped, so mpv's exit statuses stay with their owner.
  std::thread([p = pid.value()] {
    while (!wait_for_exit(p, std::chrono::hours(1))) {
    }
  }).detach();
  return ok_status();
}

namespace {
Error window_gone() { return Error("The main window is not open"); }
}  // namespace

Result<PhysicalSize> GtkShell::inner_size() {
  if (!impl_->window) return window_gone();
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(impl_->window), &w, &h);
  int scale = gtk_widget_get_scale_factor(impl_->window);
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w * scale)),
                      static_cast<std::uint32_t>(std::max(0, h * scale))};
}

Result<double> GtkShell::scale_factor() {
  if (!impl_->window) return window_gone();
  return static_cast<double>(gtk_widget_get_scale_factor(impl_->window));
}

Result<bool> GtkShell::is_always_on_top() {
  if (!impl_->window) return window_gone();
  return impl_->on_top;
}

Result<bool> GtkShell::is_resizable() {
  if (!impl_->window) return window_gone();
  return impl_->resizable;
}

Result<WindowTheme> GtkShell::theme() {
  if (!impl_->window) return window_gone();
  return impl_->theme.effective();
}

Status GtkShell::set_theme(std::optional<WindowTheme> theme) {
  if (!impl_->window) return window_gone();
  impl_->theme.set_override(theme);
  return ok_status();
}

Status GtkShell::set_size(WindowSize size) {
  if (!impl_->window) return window_gone();
  double w = size.width, h = size.height;
  if (size.unit == WindowSize::Unit::kPhysical) {
    int scale = std::max(1, gtk_widget_get_scale_factor(impl_->window));
    w /= scale;
    h /= scale;
  }
  int lw = std::max(1, static_cast<int>(std::lround(w)));
  int lh = std::max(1, static_cast<int>(std::lround(h)));
  GtkWindow* win = GTK_WINDOW(impl_->window);
  if (!impl_->resizable) impl_->fix_size(lw, lh);
  gtk_window_resize(win, lw, lh);
  return ok_status();
}

Status GtkShell::set_resizable(bool resizable) {
  if (!impl_->window) return window_gone();
  if (resizable == impl_->resizable) return ok_status();
  impl_->resizable = resizable;
  GtkWindow* win = GTK_WINDOW(impl_->window);
  if (resizable) {
    impl_->keep_minimum_size();
  } else {
    int w = 0, h = 0;
    gtk_window_get_size(win, &w, &h);
    impl_->fix_size(w, h);
  }
  return ok_status();
}

Status GtkShell::set_always_on_top(bool on_top) {
  if (!impl_->window) return window_gone();
  gtk_window_set_keep_above(GTK_WINDOW(impl_->window), on_top ? TRUE : FALSE);
  impl_->on_top = on_top;
  return ok_status();
}

Status GtkShell::start_dragging() {
  if (!impl_->window) return window_gone();
  GdkEvent* e = impl_->pressed;
  if (e == nullptr) return Error("Dragging the window needs a pressed mouse button");
  const GdkEventButton& b = e->button;
  gtk_window_begin_move_drag(GTK_WINDOW(impl_->window), static_cast<gint>(b.button),
                             static_cast<gint>(b.x_root), static_cast<gint>(b.y_root), b.time);
  return ok_status();
}

void GtkShell::open_dialog(OpenDialogOptions options,
                           std::function<void(Result<DialogSelection>)> done) {
  if (!impl_->window) {
    done(Error("The main window is not open"));
    return;
  }
  open_file_dialog(GTK_WINDOW(impl_->window), std::move(options), std::move(done));
}

namespace {

// The application on the session bus: a second launch finds the first there.
// Without a bus (or for automation runs, which run side by side) it is a
// window of its own.
GtkApplication* register_application(const std::string& id, bool unique) {
  GApplicationFlags flags = unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  GtkApplication* app = gtk_application_new(id.empty() ? nullptr : id.c_str(), flags);
  GError* error = nullptr;
  if (g_application_register(G_APPLICATION(app), nullptr, &error)) return app;
  std::fprintf(stderr, "Unable to register with the session bus (%s): a second launch opens a second window\n",
               error != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  g_object_unref(app);
  app = gtk_application_new(id.empty() ? nullptr : id.c_str(), G_APPLICATION_NON_UNIQUE);
  if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) {
    g_object_unref(app);
    return nullptr;
  }
  return app;
}

}  // namespace

int GtkShell::run(const AppConfig& config, ShellHooks hooks) {
  // Docks and the desktop match the window to its desktop entry and icon by
  // this name: the X11 WM_CLASS (both halves) and the Wayland app id. GTK
  // sets the class from the program name while it starts, hence after it.
  if (!config.identifier.empty()) g_set_prgname(config.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Unable to open the window: no display is available\n");
    return 1;
  }
  if (!config.identifier.empty()) gdk_set_program_class(config.identifier.c_str());
  GtkApplication* app = register_application(config.identifier, !impl_->options.automation);
  if (app == nullptr) {
    std::fprintf(stderr, "Unable to start the application\n");
    return 1;
  }
  if (g_application_get_is_remote(G_APPLICATION(app))) {
    // Another run owns the id: it presents its window; this one ends before
    // it starts anything (no mpv, no library).
    g_application_activate(G_APPLICATION(app));
    // The request is on its way before the process ends without a loop.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(app);
    return 0;
  }
  impl_->app = app;
  g_signal_connect(app, "activate", G_CALLBACK(&Impl::on_activate), impl_.get());
  g_application_hold(G_APPLICATION(app));
  impl_->config = config;
  impl_->hooks = std::move(hooks);
  impl_->owner = this;
  impl_->commands = std::make_unique<CommandThread>("commands");
  impl_->closing = false;
  impl_->exited = false;
  impl_->blank_loaded = false;
  // The loop is ready once it runs: then the window, then the setup step. The
  // setup step is the command thread's first job, so every command of the
  // page queues behind it and none is handled before it has returned; it
  // reads the whole library, and meanwhile the window maps and the page loads.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        self->create_window();
        self->start_media_display();
        if (self->hooks.setup) self->commands->post(self->hooks.setup);
        if (self->hooks.run_event) self->hooks.run_event(RunEvent::kReady);
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  g_application_run(G_APPLICATION(app), 0, nullptr);
  impl_->tear_down();
  impl_->app = nullptr;
  g_object_unref(app);
  return impl_->exit_code;
}

void GtkShell::request_close() { impl_->begin_close(); }

void GtkShell::set_load_observer(std::function<void(const std::string&)> observer) {
  impl_->load_observer = std::move(observer);
}

void GtkShell::evaluate_script(std::string script,
                               std::function<void(Result<std::string>)> done) {
  if (!impl_->view) {
    done(Error("The main window is not open"));
    return;
  }
  auto* cb = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> f(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string text = error ? error->message : "script failed";
          if (error) g_error_free(error);
          (*f)(Error(text));
          return;
        }
        std::string out = "null";
        if (!jsc_value_is_undefined(value)) {
          gchar* j = jsc_value_to_json(value, 0);
          if (j) out = j;
          g_free(j);
        }
        g_object_unref(value);
        (*f)(out);
      },
      cb);
}

void GtkShell::save_snapshot(std::filesystem::path png, std::function<void(Status)> done) {
  if (!impl_->view) {
    done(Error("The main window is not open"));
    return;
  }
  struct Job {
    std::filesystem::path png;
    std::function<void(Status)> done;
  };
  auto* job = new Job{std::move(png), std::move(done)};
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> j(static_cast<Job*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (surface == nullptr) {
          std::string text = error ? error->message : "snapshot failed";
          if (error) g_error_free(error);
          j->done(Error(text));
          return;
        }
        cairo_status_t st = cairo_surface_write_to_png(surface, j->png.c_str());
        cairo_surface_destroy(surface);
        if (st != CAIRO_STATUS_SUCCESS) {
          j->done(Error(cairo_status_to_string(st)));
        } else {
          j->done(ok_status());
        }
      },
      job);
}

std::string GtkShell::window_title() const {
  if (!impl_->window) return {};
  const char* t = gtk_window_get_title(GTK_WINDOW(impl_->window));
  return t ? t : "";
}

bool GtkShell::window_decorated() const {
  return impl_->window && gtk_window_get_decorated(GTK_WINDOW(impl_->window));
}

bool GtkShell::automated() const {
  return impl_->context && impl_->view && webkit_web_context_is_automation_allowed(impl_->context) &&
         webkit_web_view_is_controlled_by_automation(impl_->view);
}

}  // namespace tamber::platform
