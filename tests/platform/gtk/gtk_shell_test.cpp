#include "platform/gtk/gtk_shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/app_config.h"
#include "platform/capabilities.h"
#include "platform/child_process.h"
#include "platform/process_info.h"
#include "shared/answer_text.h"
#include "virtual_display.h"
#ifdef TAMBER_HAVE_UI_ASSETS
#include "platform/embedded_assets.h"
#include "support/temp_dir.h"
#endif

namespace tamber::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The page half of the bridge reduced to the wire format: it records every
// message the shell sends and numbers what it posts.
constexpr const char* kBridgePage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>bridge</title></head>
<body><div id="root">bridge test</div>
<script>
window.received = [];
window.__tamberNative = { receive(text) { window.received.push(JSON.parse(text)); } };
let next = 1;
window.send = (m) => {
  m.id = next++;
  window.webkit.messageHandlers.tamber.postMessage(JSON.stringify(m));
  return m.id;
};
// A command's head on a line of its own, its arguments' text after it.
window.sendLine = (m, text) => {
  m.id = next++;
  window.webkit.messageHandlers.tamber.postMessage(JSON.stringify(m) + '\n' + text);
  return m.id;
};
window.answerOf = (id) => window.received.find((m) => m.kind === 'answer' && m.id === id) || null;
window.addEventListener('pagehide', () => {
  window.send({ kind: 'invoke', cmd: 'page_hidden', args: '{}' });
});
</script></body></html>)";

// Every folder of a test process lives under one root, removed when the process ends.
const fs::path& process_root() {
  static const tamber::testing::TempDir root;
  return root.path();
}

fs::path make_temp_dir(const std::string& tag) {
  static int counter = 0;
  auto dir = process_root() / (tag + "-" + std::to_string(++counter));
  fs::create_directories(dir);
  return dir;
}

// How long a wait for an event may take before the test fails: a sanitizer
// build on a loaded two-core machine can take many seconds for one page step.
// A passing test never waits for it; it only ends one that has failed.
constexpr std::chrono::milliseconds kCeiling = std::chrono::minutes(3);

// Spins the loop until `cond` holds or `timeout` passes.
template <class F>
bool spin_until(F cond, std::chrono::milliseconds timeout = kCeiling) {
  auto end = std::chrono::steady_clock::now() + timeout;
  guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

struct GtkShellTestAccess;

class GtkShellTest : public ::testing::Test {
  friend struct GtkShellTestAccess;
 protected:
  static void SetUpTestSuite() {
    display_ = testing::ensure_virtual_display();
    root_ = make_temp_dir("suite");
    for (const char* d : {"data", "config", "cache", "runtime", "home"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // No session bus: nothing may start one or wait for a keyring prompt.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  }
  void SetUp() override {
    if (display_.empty()) GTEST_SKIP() << "Xvfb could not be started";
  }

  static std::map<std::string, std::string> bridge_assets() {
    return {{"/index.html", kBridgePage}};
  }

  GtkShellOptions options(std::map<std::string, std::string> files, const fs::path& data) {
    GtkShellOptions o;
    auto table = std::make_shared<std::map<std::string, std::string>>(std::move(files));
    o.assets = [table](std::string_view path) -> std::optional<PageAsset> {
      auto it = table->find(std::string(path));
      if (it == table->end()) return std::nullopt;
      return PageAsset{std::make_shared<const std::string>(it->second), "text/html; charset=utf-8"};
    };
    o.webview_data_dir = data;
    // A loaded machine can take longer than a second to run the pagehide work.
    o.close_budget = 10s;
    return o;
  }

  // Evaluates a script in the page and waits for its JSON result. The answer
  // lands in shared state, so one that comes after a failed wait is harmless.
  static json eval(GtkShell& shell, const std::string& script) {
    auto out = std::make_shared<std::optional<Result<std::string>>>();
    shell.evaluate_script(script, [out](Result<std::string> r) { *out = std::move(r); });
    EXPECT_TRUE(spin_until([&] { return out->has_value(); })) << script;
    if (!*out || !(*out)->ok()) {
      ADD_FAILURE() << script << ": " << (*out ? (*out)->error().message() : "no answer");
      return nullptr;
    }
    return json::parse((*out)->value(), nullptr, false);
  }

  // Waits until the page has an answer for message `id`.
  static json answer(GtkShell& shell, int id) {
    json a;
    spin_until(
        [&] {
          a = eval(shell, "window.answerOf(" + std::to_string(id) + ")");
          return !a.is_null();
        });
    return a;
  }

  // Runs a shell with the bridge page; `body` runs once the page has loaded,
  // and the window is closed after it.
  struct Run {
    std::vector<std::string> calls;
    std::vector<RunEvent> events;
    int exit_code = -1;
  };
  Run run_with_page(std::map<std::string, std::string> files, const fs::path& data,
                    std::function<void(GtkShell&)> body,
                    std::function<bool(GtkShell&, CommandCall&)> commands = nullptr,
                    std::optional<GtkShellOptions> custom = std::nullopt, std::function<void()> setup = nullptr) {
    Run run;
    GtkShell shell(custom ? std::move(*custom) : options(std::move(files), data));
    bool started = false;
    shell.set_load_observer([&](const std::string& uri) {
      if (started || uri == "about:blank") return;
      started = true;
      g_idle_add(
          [](gpointer d) -> gboolean {
            auto* step = static_cast<std::function<void()>*>(d);
            (*step)();
            return G_SOURCE_REMOVE;
          },
          new std::function<void()>([&] {
            body(shell);
            shell.request_close();
          }));
    });
    ShellHooks hooks;
    hooks.invoke = [&](CommandCall& call) {
      run.calls.push_back(call.name);
      if (commands) return commands(shell, call);
      return false;
    };
    hooks.run_event = [&](RunEvent e) { run.events.push_back(e); };
    hooks.setup = std::move(setup);
    run.exit_code = shell.run(build_app_context().config, std::move(hooks));
    EXPECT_TRUE(started) << "the page never loaded";
    return run;
  }

  static inline std::string display_;
  static inline fs::path root_;
};

TEST_F(GtkShellTest, CommandsAnswerAndEventsReachThePage) {
  auto data = make_temp_dir("round-trip");
  // The last echoed arguments, written on the command thread.
  std::mutex echo_mutex;
  std::string echoed;
  auto last_echo = [&] {
    std::lock_guard lock(echo_mutex);
    return echoed;
  };
  auto run = run_with_page(
      bridge_assets(), data,
      [&](GtkShell& shell) {
        int echo = eval(shell, R"(send({kind:'invoke', cmd:'echo', args: JSON.stringify({text:'hé "x"'})}))");
        json a = answer(shell, echo);
        EXPECT_EQ(a["ok"], true);
        EXPECT_EQ(a["value"], json::parse(R"({"text":"hé \"x\""})"));

        // After a head line the arguments' text reaches the command as it is,
        // line breaks in it and all.
        const std::string text_args = "{ \"text\" : \"h\u00e9 \\\"x\\\"\",\n \"n\": [1, 2] }";
        int line = eval(shell, fmt::format("sendLine({{kind:'invoke', cmd:'echo'}}, {})", json(text_args).dump()));
        EXPECT_EQ(answer(shell, line)["value"], json::parse(text_args));
        EXPECT_EQ(last_echo(), text_args);

        // An answer from another thread, as async commands give.
        int later = eval(shell, "send({kind:'invoke', cmd:'later', args:'{}'})");
        EXPECT_EQ(answer(shell, later)["value"], 42);

        int failing = eval(shell, "send({kind:'invoke', cmd:'failing', args:'{}'})");
        json f = answer(shell, failing);
        EXPECT_EQ(f["ok"], false);
        EXPECT_EQ(f["error"], "None of the requested tracks are available");

        int missing = eval(shell, "send({kind:'invoke', cmd:'Play_queue', args:'{}'})");
        EXPECT_EQ(answer(shell, missing)["error"], "Command Play_queue not found");

        // Events are emitted from a worker thread; the payload arrives as data.
        std::thread([&] { shell.emit("mpv-property", R"({"name":"pause","data":true})"); }).join();
        shell.emit("maintenance-log", R"("</script><script>window.hacked=1</script>")");
        json events;
        spin_until(
            [&] {
              events = eval(shell, "window.received.filter((m) => m.kind === 'event')");
              return events.is_array() && events.size() >= 2;
            });
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0]["event"], "mpv-property");
        EXPECT_EQ(events[0]["payload"], json::parse(R"({"name":"pause","data":true})"));
        EXPECT_EQ(events[1]["payload"], "</script><script>window.hacked=1</script>");
        EXPECT_TRUE(eval(shell, "window.hacked === undefined").get<bool>());
      },
      [&](GtkShell&, CommandCall& call) {
        if (call.name == "echo") {
          std::lock_guard lock(echo_mutex);
          echoed = call.payload.data;
          call.responder->resolve(call.payload.data);
          return true;
        }
        if (call.name == "later") {
          std::thread([r = call.responder] {
            std::this_thread::sleep_for(20ms);
            r->resolve("42");
          }).detach();
          return true;
        }
        if (call.name == "failing") {
          call.responder->reject(R"("None of the requested tracks are available")");
          return true;
        }
        return call.name == "page_hidden" ? (call.responder->resolve("null"), true) : false;
      });
  EXPECT_EQ(run.exit_code, 0);
  // Closing let the page's pagehide handler reach the core before the exit events.
  ASSERT_FALSE(run.calls.empty());
  EXPECT_EQ(run.calls.back(), "page_hidden");
  EXPECT_EQ(run.events,
            (std::vector<RunEvent>{RunEvent::kReady, RunEvent::kExitRequested, RunEvent::kExit}));
}

struct GtkShellTestAccess {
  static json eval(GtkShell& shell, const std::string& script) { return GtkShellTest::eval(shell, script); }
  static json answer(GtkShell& shell, int id) { return GtkShellTest::answer(shell, id); }
};

// Sends a page operation and waits for its answer.
json operation(GtkShell& shell, const std::string& op, const std::string& args_js = "{}") {
  int id = GtkShellTestAccess::eval(shell, "send({kind:'operation', op:'" + op + "', args:" + args_js + "})");
  return GtkShellTestAccess::answer(shell, id);
}

// The setup step reads the whole library: it runs off the window's loop, so
// the page loads and window operations are answered meanwhile, and every
// command waits until it has returned.
TEST_F(GtkShellTest, CommandsWaitForTheSetupStepWhileThePageLoads) {
  auto data = make_temp_dir("setup-off-loop");
  std::mutex m;
  std::condition_variable release_cv;
  bool released = false;
  std::atomic<bool> setup_done{false};
  std::vector<std::string> order;
  auto release = [&] {
    std::lock_guard lock(m);
    released = true;
    release_cv.notify_all();
  };
  auto run = run_with_page(
      bridge_assets(), data,
      [&](GtkShell& shell) {
        std::unique_ptr<void, std::function<void(void*)>> guard(&released, [&](void*) { release(); });
        // The page has loaded while the setup step still works.
        EXPECT_FALSE(setup_done.load());
        int quick = eval(shell, "send({kind:'invoke', cmd:'quick', args:'{}'})");
        EXPECT_EQ(operation(shell, "window.scale_factor")["ok"], true);
        EXPECT_TRUE(eval(shell, "window.answerOf(" + std::to_string(quick) + ")").is_null())
            << "a command was answered before the setup step returned";
        release();
        EXPECT_EQ(answer(shell, quick)["value"], "quick");
      },
      [&](GtkShell&, CommandCall& call) {
        if (call.name == "quick") {
          {
            std::lock_guard lock(m);
            order.push_back(setup_done ? "quick after setup" : "quick during setup");
          }
          call.responder->resolve(R"("quick")");
          return true;
        }
        return call.name == "page_hidden" ? (call.responder->resolve("null"), true) : false;
      },
      std::nullopt,
      [&] {
        std::unique_lock lock(m);
        release_cv.wait_for(lock, kCeiling, [&] { return released; });
        setup_done = true;
      });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"quick after setup"}));
}

// A long command runs off the window's loop: while it works, a page timer's
// window operations keep being answered, and commands still run one at a time
// in the order the page sent them.
TEST_F(GtkShellTest, ALongCommandLeavesTheWindowResponsiveAndCommandsInOrder) {
  auto data = make_temp_dir("command-thread");
  std::mutex m;
  std::vector<std::string> order;
  int running = 0, most_at_once = 0;
  std::atomic<bool> slow_started{false}, slow_done{false};
  // The slow command runs until the test has seen the window answer meanwhile,
  // however long a loaded machine takes for that.
  std::condition_variable release_cv;
  bool released = false;
  auto release = [&] {
    std::lock_guard lock(m);
    released = true;
    release_cv.notify_all();
  };
  auto run = run_with_page(
      bridge_assets(), data,
      [&](GtkShell& shell) {
        // Released on every way out, a failed assertion included.
        std::unique_ptr<void, std::function<void(void*)>> guard(&released, [&](void*) { release(); });
        eval(shell, R"(window.ticks = 0; window.timer = setInterval(() => {
          const id = send({kind:'operation', op:'window.scale_factor', args:{}});
          window.tickIds = (window.tickIds || []).concat([id]);
        }, 50); 0)");
        int slow = eval(shell, "send({kind:'invoke', cmd:'slow_scan', args:'{}'})");
        int first = eval(shell, "send({kind:'invoke', cmd:'quick', args:'{\"n\":1}'})");
        int second = eval(shell, "send({kind:'invoke', cmd:'quick', args:'{\"n\":2}'})");
        ASSERT_TRUE(spin_until([&] { return slow_started.load(); }));
        const std::string answered_ticks =
            "(window.tickIds || []).filter((id) => window.answerOf(id) !== null).length";
        const int ticks_before = eval(shell, answered_ticks).get<int>();
        json size = operation(shell, "window.inner_size");
        EXPECT_EQ(size["ok"], true);
        EXPECT_TRUE(spin_until([&] { return eval(shell, answered_ticks).get<int>() > ticks_before; }))
            << "the page timer's operations were not answered";
        EXPECT_FALSE(slow_done.load()) << "the window only answered once the command had finished";
        release();
        eval(shell, "clearInterval(window.timer)");
        EXPECT_EQ(answer(shell, slow)["value"], "done");
        EXPECT_EQ(answer(shell, first)["value"], 1);
        EXPECT_EQ(answer(shell, second)["value"], 2);
      },
      [&](GtkShell&, CommandCall& call) {
        auto enter = [&] {
          std::lock_guard lock(m);
          order.push_back(call.name + call.payload.data);
          most_at_once = std::max(most_at_once, ++running);
        };
        auto leave = [&] {
          std::lock_guard lock(m);
          --running;
        };
        if (call.name == "slow_scan") {
          enter();
          slow_started = true;
          {
            std::unique_lock lock(m);
            release_cv.wait_for(lock, kCeiling, [&] { return released; });
          }
          slow_done = true;
          leave();
          call.responder->resolve(R"("done")");
          return true;
        }
        if (call.name == "quick") {
          enter();
          leave();
          call.responder->resolve(json::parse(call.payload.data)["n"].dump());
          return true;
        }
        return call.name == "page_hidden" ? (call.responder->resolve("null"), true) : false;
      });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"slow_scan{}", R"(quick{"n":1})", R"(quick{"n":2})"}));
  EXPECT_EQ(most_at_once, 1);
}

TEST_F(GtkShellTest, WindowFollowsTheConfigurationAndRefusesWhatIsNotGranted) {
  auto data = make_temp_dir("window");
  run_with_page(bridge_assets(), data, [&](GtkShell& shell) {
    EXPECT_EQ(shell.window_title(), "Tamber");
    EXPECT_TRUE(shell.window_decorated());
    spin_until([&] { return operation(shell, "window.inner_size")["value"]["width"] == 1440; });
    EXPECT_EQ(operation(shell, "window.inner_size")["value"], json::parse(R"({"width":1440,"height":960})"));
    EXPECT_EQ(operation(shell, "window.scale_factor")["value"], 1.0);
    EXPECT_EQ(operation(shell, "window.is_resizable")["value"], true);
    EXPECT_EQ(operation(shell, "window.is_always_on_top")["value"], false);

    for (const char* refused : {"window.set_position", "window.minimize", "window.close",
                                "window.set_title", "dialog.message", "dialog.save",
                                "dialog.ask", "dialog.confirm", "webview.create"}) {
      json a = operation(shell, refused, "{title:'x'}");
      EXPECT_EQ(a["ok"], false) << refused;
      EXPECT_EQ(a["error"], operation_refused_text(refused, "main")) << refused;
    }
    EXPECT_EQ(shell.window_title(), "Tamber");

    // The mini player's round trip: fixed small and on top, then back.
    EXPECT_EQ(operation(shell, "window.set_resizable", "{resizable:false}")["ok"], true);
    EXPECT_EQ(operation(shell, "window.set_size", "{width:360,height:560}")["ok"], true);

    EXPECT_EQ(operation(shell, "window.set_always_on_top", "{alwaysOnTop:true}")["ok"], true);
    EXPECT_TRUE(spin_until(
        [&] { return operation(shell, "window.inner_size")["value"] == json::parse(R"({"width":360,"height":560})"); }));
    EXPECT_EQ(operation(shell, "window.is_resizable")["value"], false);
    EXPECT_EQ(operation(shell, "window.is_always_on_top")["value"], true);
    EXPECT_EQ(operation(shell, "window.set_always_on_top", "{alwaysOnTop:false}")["ok"], true);
    EXPECT_EQ(operation(shell, "window.set_resizable", "{resizable:true}")["ok"], true);
    EXPECT_EQ(operation(shell, "window.set_size", "{width:1440,height:960}")["ok"], true);
    EXPECT_TRUE(spin_until(
        [&] { return operation(shell, "window.inner_size")["value"] == json::parse(R"({"width":1440,"height":960})"); }));
    EXPECT_EQ(operation(shell, "window.is_resizable")["value"], true);

    // Dragging needs the button that is held down: only while one is.
    EXPECT_EQ(operation(shell, "window.start_dragging")["error"],
              "Dragging the window needs a pressed mouse button");
    GtkWidget* view = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next)
      if (GTK_IS_WINDOW(it->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), "Tamber") == 0)
        view = gtk_bin_get_child(GTK_BIN(it->data));
    g_list_free(all);
    ASSERT_NE(view, nullptr);
    auto press = [&](GdkEventType type) {
      GdkEvent* e = gdk_event_new(type);
      e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
      e->button.button = 1;
      e->button.time = GDK_CURRENT_TIME;
      e->button.x = e->button.y = e->button.x_root = e->button.y_root = 20;
      gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
      gtk_widget_event(view, e);
      gdk_event_free(e);
    };
    press(GDK_BUTTON_PRESS);
    EXPECT_EQ(operation(shell, "window.start_dragging")["ok"], true);
    press(GDK_BUTTON_RELEASE);
    EXPECT_EQ(operation(shell, "window.start_dragging")["ok"], false);
  });
}

// WebKit's WebDriver may drive the window only when the tests ask for it.
TEST_F(GtkShellTest, AutomationIsAllowedOnlyWhenAsked) {
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    auto o = options(bridge_assets(), make_temp_dir("automation"));
    o.automation = asked;
    bool seen = !asked;
    run_with_page({}, {}, [&](GtkShell& shell) { seen = shell.automated(); }, nullptr, std::move(o));
    EXPECT_EQ(seen, asked);
  }
}

TEST_F(GtkShellTest, ThemeFollowsTheSystemUntilThePageSetsOne) {
  auto data = make_temp_dir("theme");
  run_with_page(bridge_assets(), data, [&](GtkShell& shell) {
    const char* media = "window.matchMedia('(prefers-color-scheme: dark)').matches";
    EXPECT_EQ(operation(shell, "window.theme")["value"], "light");
    EXPECT_FALSE(eval(shell, media).get<bool>());

    EXPECT_EQ(operation(shell, "window.set_theme", "{theme:'dark'}")["ok"], true);
    EXPECT_EQ(operation(shell, "window.theme")["value"], "dark");
    EXPECT_TRUE(spin_until([&] { return eval(shell, media).get<bool>(); }));

    EXPECT_EQ(operation(shell, "window.set_theme", "{theme:null}")["ok"], true);
    EXPECT_EQ(operation(shell, "window.theme")["value"], "light");
    EXPECT_TRUE(spin_until([&] { return !eval(shell, media).get<bool>(); }));

    // A change of the desktop's settings while the window follows the system.
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_EQ(operation(shell, "window.theme")["value"], "dark");
    // The page's choice outranks it, and following the system again finds it.
    EXPECT_EQ(operation(shell, "window.set_theme", "{theme:'light'}")["ok"], true);
    EXPECT_TRUE(spin_until([&] { return !eval(shell, media).get<bool>(); }));
    EXPECT_EQ(operation(shell, "window.set_theme", "{theme:null}")["ok"], true);
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_EQ(operation(shell, "window.theme")["value"], "light");

    json changes;
    spin_until(
        [&] {
          changes = eval(shell,
                         "window.received.filter((m) => m.kind === 'event' && m.event === "
                         "'window-theme-changed').map((m) => m.payload)");
          return changes.size() >= 4;
        });
    EXPECT_EQ(changes, json::parse(R"(["dark","light","dark","light"])"));
  });
}

TEST_F(GtkShellTest, StaysOnTheAppsOwnOrigin) {
  auto data = make_temp_dir("origin");
  auto files = bridge_assets();
  files["/second.html"] = kBridgePage;
  run_with_page(files, data, [&](GtkShell& shell) {
    // Paths outside the table answer 404.
    eval(shell, "void fetch('/assets/missing.js').then((r) => { window.missing = r.status; })");
    EXPECT_TRUE(spin_until([&] { return eval(shell, "window.missing") == 404; }));

    // A secure context: the interface writes to the clipboard.
    EXPECT_EQ(eval(shell, "window.isSecureContext"), true);

    // Leaving the origin is refused; the page stays where it is.
    eval(shell, "window.marker = 7; location.href = 'https://example.invalid/';");
    eval(shell, "window.opened = window.open('https://example.invalid/')");
    // A file dropped on the page would load it in place; that is refused too.
    eval(shell, "setTimeout(() => { location.href = 'file:///etc/hostname'; }, 50)");
    spin_until([] { return false; }, 300ms);
    EXPECT_EQ(eval(shell, "location.href"), "tamber://app/index.html");
    EXPECT_EQ(eval(shell, "window.marker"), 7);

    // A page of the app's own origin loads.
    eval(shell, "location.href = '/second.html'");
    EXPECT_TRUE(spin_until([&] { return eval(shell, "location.pathname") == "/second.html"; }));
  });
}

TEST_F(GtkShellTest, OpenDialogAnswersTheChosenFolderOrNull) {
  auto data = make_temp_dir("dialog");
  auto music = make_temp_dir("music");
  run_with_page(bridge_assets(), data, [&](GtkShell& shell) {
    auto find_dialog = []() -> GtkWidget* {
      GList* all = gtk_window_list_toplevels();
      GtkWidget* found = nullptr;
      for (GList* it = all; it; it = it->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
          found = GTK_WIDGET(it->data);
      g_list_free(all);
      return found;
    };
    int id = eval(shell, "send({kind:'operation', op:'dialog.open', args:{directory:true, multiple:false}})");
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(spin_until([&] { return (dialog = find_dialog()) != nullptr; }));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // The chooser takes the name asynchronously, and its own first load of the music folder
    // may end after it and replace it: name the folder again until the chooser holds it.
    auto named_at = std::chrono::steady_clock::time_point{};
    ASSERT_TRUE(spin_until(
        [&] {
          gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
          const bool done = chosen != nullptr && music.string() == chosen;
          g_free(chosen);
          if (!done && std::chrono::steady_clock::now() - named_at > 1s) {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), music.c_str());
            named_at = std::chrono::steady_clock::now();
          }
          return done;
        }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answer(shell, id)["value"], music.string());

    id = eval(shell,
              "send({kind:'operation', op:'dialog.open', args:{filters:[{name:'Images', "
              "extensions:['jpg','png']}]}})");
    ASSERT_TRUE(spin_until([&] { return (dialog = find_dialog()) != nullptr; }));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Images");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    json cancelled = answer(shell, id);
    EXPECT_EQ(cancelled["ok"], true);
    EXPECT_TRUE(cancelled["value"].is_null());
  });
}

// The first widget of `type` in the tree under `widget`.
GtkWidget* find_widget(GtkWidget* widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* it = children; it && !found; it = it->next) found = find_widget(GTK_WIDGET(it->data), type);
  g_list_free(children);
  return found;
}

// One key pressed and released in `window`, through GTK's own dispatch.
void press_key(GtkWidget* window, guint keyval) {
  GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
  e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  e->key.send_event = TRUE;
  e->key.time = GDK_CURRENT_TIME;
  e->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n)) {
    e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
  }
  gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(e);
  e->type = GDK_KEY_RELEASE;
  gtk_main_do_event(e);
  gdk_event_free(e);
}

TEST_F(GtkShellTest, FolderChooserOpensOnTheMusicFolderAndTakesATypedFolderOnEnter) {
  auto data = make_temp_dir("folder-chooser");
  const fs::path home = root_ / "home";
  const fs::path music = home / "Tunes";
  // One subfolder each: GTK's completion of a typed folder would pick it.
  fs::create_directories(music / "Albums" / "Only");
  fs::create_directories(home / "Other" / "Only");
  // GTK's criticals while the chooser is up are faults of ours.
  static std::atomic<int> criticals{0};
  criticals = 0;
  const guint handler = g_log_set_handler(
      "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
        ++criticals;
        std::fprintf(stderr, "Gtk-CRITICAL: %s\n", message);
      },
      nullptr);

  run_with_page(bridge_assets(), data, [&](GtkShell& shell) {
    auto open_chooser = [&](int& id) -> GtkWidget* {
      id = eval(shell, "send({kind:'operation', op:'dialog.open', args:{directory:true, multiple:false}})");
      GtkWidget* found = nullptr;
      EXPECT_TRUE(spin_until(
          [&] {
            GList* all = gtk_window_list_toplevels();
            for (GList* it = all; it; it = it->next)
              if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
                found = GTK_WIDGET(it->data);
            g_list_free(all);
            return found != nullptr;
          },
          2min));
      return found;
    };
    auto current_folder = [](GtkWidget* dialog) {
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
      std::string out = folder ? folder : "";
      g_free(folder);
      return out;
    };

    // The XDG music folder when it exists, else the home folder.
    struct Start {
      const char* dirs;
      fs::path folder;
    } starts[] = {
        {"XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", music},
        {"XDG_MUSIC_DIR=\"$HOME/Gone\"\n", home},
    };
    for (const auto& start : starts) {
      SCOPED_TRACE(start.dirs);
      std::ofstream(root_ / "config" / "user-dirs.dirs") << start.dirs;
      g_reload_user_special_dirs_cache();
      int id = 0;
      GtkWidget* dialog = open_chooser(id);
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(spin_until([&] { return current_folder(dialog) == start.folder.string(); }, 2min))
          << current_folder(dialog);
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      EXPECT_TRUE(answer(shell, id)["value"].is_null());
    }
    std::ofstream(root_ / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
    g_reload_user_special_dirs_cache();

    // A folder typed into the location entry (as "/" or "~" opens it) and
    // Enter: the answer is that folder, not the subfolder GTK completes it to.
    struct Typed {
      std::string text;
      fs::path folder;
    } typed[] = {
        {(home / "Other").string(), home / "Other"},
        {(home / "Other").string() + "/", home / "Other"},
        {"~/Tunes/Albums", music / "Albums"},
        {"Albums", music / "Albums"},  // from the folder the chooser is on
    };
    for (const auto& t : typed) {
      SCOPED_TRACE(t.text);
      int id = 0;
      GtkWidget* dialog = open_chooser(id);
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(spin_until([&] { return current_folder(dialog) == music.string(); }, 2min));
      GtkWidget* widget = find_widget(dialog, GTK_TYPE_FILE_CHOOSER_WIDGET);
      ASSERT_NE(widget, nullptr);
      g_signal_emit_by_name(widget, "location-popup", t.text.c_str());
      GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(dialog));
      ASSERT_TRUE(entry != nullptr && GTK_IS_ENTRY(entry));
      // Let the entry's completion look at the folder first, as it would while typing.
      spin_until([] { return false; }, 500ms);
      press_key(dialog, GDK_KEY_Return);
      EXPECT_EQ(answer(shell, id)["value"], t.folder.string());
    }
  });
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(criticals.load(), 0);
}

// The page's alert, confirm and prompt come up as the app's own dialogs,
// answered from the keyboard, and the page gets the answer.
TEST_F(GtkShellTest, ScriptDialogsAreTheAppsOwnAndAnsweredByKeys) {
  auto data = make_temp_dir("script-dialogs");
  run_with_page(bridge_assets(), data, [&](GtkShell& shell) {
    auto find_dialog = []() -> GtkWidget* {
      GList* all = gtk_window_list_toplevels();
      GtkWidget* found = nullptr;
      for (GList* it = all; it; it = it->next)
        if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
          found = GTK_WIDGET(it->data);
      g_list_free(all);
      return found;
    };
    struct Case {
      const char* ask;        // the page's call
      const char* message;
      const char* typed;      // put into a prompt's field first, if any
      guint key;
      json answer;            // what the call returned ("closed" for an alert)
    } cases[] = {
        {R"(confirm('Delete "Road trip"?'))", R"(Delete "Road trip"?)", nullptr, GDK_KEY_Return, true},
        {R"(confirm('Delete "Road trip"?'))", R"(Delete "Road trip"?)", nullptr, GDK_KEY_Escape, false},
        {"prompt('Playlist name', 'Road trip')", "Playlist name", nullptr, GDK_KEY_Return, "Road trip"},
        {"prompt('Playlist name', 'Road trip')", "Playlist name", "Night drive", GDK_KEY_KP_Enter, "Night drive"},
        {"prompt('Playlist name', 'Road trip')", "Playlist name", "Night drive", GDK_KEY_Escape, nullptr},
        {"alert('Saved')", "Saved", nullptr, GDK_KEY_Return, "closed"},
    };
    eval(shell, "window.asked = []; 0");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(fmt::format("{} with key {:#x}", c.ask, c.key));
      // Asked from a timer: the script that asks blocks until the answer.
      eval(shell, fmt::format("setTimeout(() => {{ const v = {}; asked.push(v === undefined ? 'closed' : v); }}, 0); 0",
                              c.ask));
      GtkWidget* dialog = nullptr;
      ASSERT_TRUE(spin_until([&] { return (dialog = find_dialog()) != nullptr; }));
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Tamber");
      EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
      gchar* text = nullptr;
      g_object_get(dialog, "text", &text, nullptr);
      EXPECT_STREQ(text, c.message);
      g_free(text);
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
      ASSERT_NE(focus, nullptr);
      if (c.typed != nullptr) {
        ASSERT_TRUE(GTK_IS_ENTRY(focus));
        gtk_entry_set_text(GTK_ENTRY(focus), c.typed);
      }
      press_key(dialog, c.key);
      json asked;
      ASSERT_TRUE(spin_until([&] {
        asked = eval(shell, "window.asked");
        return asked.is_array() && asked.size() == i + 1;
      }));
      EXPECT_EQ(asked.back(), c.answer);
      EXPECT_TRUE(spin_until([&] { return find_dialog() == nullptr; }));
    }
  });
}

TEST_F(GtkShellTest, DevelopmentServerTakesThePlaceOfTheAssets) {
  httplib::Server server;
  server.set_keep_alive_max_count(1);  // no idle connection holds stop() up
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kBridgePage, "text/html; charset=utf-8");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  auto o = options({}, make_temp_dir("dev"));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  o.dev_server_url = url;
  run_with_page({}, {}, [&](GtkShell& shell) {
    EXPECT_EQ(eval(shell, "location.href"), url);
    int id = eval(shell, "send({kind:'invoke', cmd:'echo', args:'[1]'})");
    EXPECT_EQ(answer(shell, id)["value"], json::parse("[1]"));
    EXPECT_EQ(operation(shell, "window.is_resizable")["value"], true);
  }, [](GtkShell&, CommandCall& call) {
    call.responder->resolve(call.payload.data);
    return true;
  }, std::move(o));
  server.stop();
  serving.join();
}

// Writes or reads a mark in local storage: one side of the restart test,
// run in a process of its own.
TEST_F(GtkShellTest, LocalStorageStep) {
  const char* step = std::getenv("TAMBER_STORAGE_STEP");
  const char* dir = std::getenv("TAMBER_STORAGE_DIR");
  if (!step || !dir) GTEST_SKIP() << "runs as a child of LocalStorageSurvivesARestart";
  run_with_page(bridge_assets(), dir, [&](GtkShell& shell) {
    if (std::string_view(step) == "write") {
      eval(shell, "localStorage.setItem('tamber-mini-player-pinned', 'true')");
    } else {
      std::printf("stored=%s\n", eval(shell, "localStorage.getItem('tamber-mini-player-pinned')").dump().c_str());
    }
  });
}

TEST_F(GtkShellTest, LocalStorageSurvivesARestart) {
  if (std::getenv("TAMBER_STORAGE_STEP")) GTEST_SKIP();
  auto data = make_temp_dir("storage") / "webview";
  auto run_step = [&](const char* step) {
    setenv("TAMBER_STORAGE_STEP", step, 1);
    setenv("TAMBER_STORAGE_DIR", data.c_str(), 1);
    auto out = run_captured({"/proc/self/exe", "--gtest_filter=GtkShellTest.LocalStorageStep"});
    unsetenv("TAMBER_STORAGE_STEP");
    unsetenv("TAMBER_STORAGE_DIR");
    EXPECT_TRUE(out.ok());
    if (!out.ok()) return std::string();
    EXPECT_EQ(out->exit_code, 0) << out->stdout_text << out->stderr_text;
    return out->stdout_text;
  };
  run_step("write");
  EXPECT_NE(run_step("read").find("stored=\"true\""), std::string::npos);
  EXPECT_TRUE(fs::exists(data));
}

// The interface's bridge module compiled for a test page, served at /native/<name>;
// empty when the interface's packages are not installed.
std::map<std::string, std::string> compiled_bridge(const fs::path& out_dir) {
  const fs::path ui = fs::path(TAMBER_SOURCE_DIR) / "ui";
  const fs::path tsc = ui / "node_modules" / ".bin" / "tsc";
  if (!fs::exists(tsc)) return {};
  std::vector<std::string> argv = {tsc.string()};
  for (const char* f : {"index.ts", "http.ts", "webkit.ts", "transport.ts", "answerText.ts"})
    argv.push_back((ui / "src" / "native" / f).string());
  argv.insert(argv.end(), {"--outDir", out_dir.string(), "--module", "ESNext", "--target",
                           "ES2020", "--lib", "ES2020,DOM", "--moduleResolution", "bundler",
                           "--skipLibCheck"});
  auto compiled = run_captured(argv);
  EXPECT_TRUE(compiled.ok()) << compiled.error().message();
  if (!compiled.ok()) return {};
  EXPECT_EQ(compiled->exit_code, 0) << compiled->stdout_text << compiled->stderr_text;
  std::map<std::string, std::string> files;
  for (const char* m : {"index", "http", "webkit", "transport", "answerText", "answerMarkers"}) {
    std::ifstream in(out_dir / (std::string(m) + ".js"));
    files["/native/" + std::string(m)] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

PageAssetResolver served(std::map<std::string, std::string> files) {
  auto table = std::make_shared<std::map<std::string, std::string>>(std::move(files));
  return [table](std::string_view path) -> std::optional<PageAsset> {
    auto it = table->find(std::string(path));
    if (it == table->end()) return std::nullopt;
    bool html = path.size() > 5 && path.substr(path.size() - 5) == ".html";
    return PageAsset{std::make_shared<const std::string>(it->second),
                     html ? "text/html; charset=utf-8" : "text/javascript"};
  };
}

// The interface's own bridge module (ui/src/native), compiled for the test,
// against this shell: both halves of the wire format at once.
TEST_F(GtkShellTest, TheInterfacesBridgeTalksToTheShell) {
  auto files = compiled_bridge(make_temp_dir("bridge-js"));
  if (files.empty()) GTEST_SKIP() << "the interface's packages are not installed";
  files["/index.html"] = R"(<!doctype html><html><head><meta charset="UTF-8"><title>bridge</title>
<script>window.results = {}; addEventListener("error", (e) => { window.results.failure = String(e.message || "load failed"); }, true);</script>
<script type="module">
import * as native from "/native/index";
window.started = (async () => {
  const r = window.results;
  r.echo = await native.invoke("echo", { text: "hé \"x\"" });
  try { await native.invoke("Nope"); } catch (e) { r.nope = e; }
  try { await native.pageOperation("window.set_position", { x: 1 }); } catch (e) { r.refused = e; }
  r.size = await native.getCurrentWindow().innerSize();
  await native.listen("mpv-property", (e) => { r.event = e; });
  r.listening = true;
})().catch((e) => { window.results.failure = String(e); });
</script></head><body><div id="root"></div></body></html>)";

  GtkShellOptions o = options({}, make_temp_dir("bridge-data"));
  o.assets = served(files);
  run_with_page({}, {}, [&](GtkShell& shell) {
    ASSERT_TRUE(spin_until([&] { return eval(shell, "window.results.listening === true || !!window.results.failure") == true; }));
    ASSERT_EQ(eval(shell, "window.results.failure ?? null"), nullptr) << "the bridge did not load";
    shell.emit("mpv-property", R"({"name":"path","data":"/music/a.flac"})");
    ASSERT_TRUE(spin_until([&] { return eval(shell, "!!window.results.event") == true; }));
    json r = eval(shell, "window.results");
    EXPECT_FALSE(r.contains("failure")) << r.dump();
    EXPECT_EQ(r["echo"], json::parse(R"({"text":"hé \"x\""})"));
    EXPECT_EQ(r["nope"], "Command Nope not found");
    EXPECT_EQ(r["refused"], "window.set_position not allowed on window main");
    EXPECT_EQ(r["size"]["width"], 1440);
    EXPECT_EQ(r["size"]["type"], "Physical");
    EXPECT_EQ(r["event"], json::parse(R"({"event":"mpv-property","payload":{"name":"path","data":"/music/a.flac"}})"));
  }, [](GtkShell&, CommandCall& call) {
    if (call.name == "echo") {
      call.responder->resolve(call.payload.data);
      return true;
    }
    return false;
  }, std::move(o));
}

// Large answers reach the interface's bridge byte for byte, several in flight
// at once: whole, told against the last one (a changed field, a track gone, a
// track more with the text after the list changed, the same record wrapped
// differently) and whole again, with and without the page extension,
// as one text or in pieces that share a block of rows (as the library's
// answers do).
TEST_F(GtkShellTest, LargeAnswersReachTheBridgeWhole) {
  auto files = compiled_bridge(make_temp_dir("large-js"));
  if (files.empty()) GTEST_SKIP() << "the interface's packages are not installed";
  files["/index.html"] = R"(<!doctype html><html><head><meta charset="UTF-8"><title>large</title>
<script type="module">
import * as native from "/native/index";
window.posted = 0;
window.fetched = 0;
window.run = async () => {
  await native.invoke("hello").catch(() => {});
  const bytes = window.__tamberNative.bytes;
  window.__tamberNative.bytes = (name, array) => { window.posted++; bytes(name, array); };
  const fetch = window.fetch;
  window.fetch = (path, ...rest) => { window.fetched++; return fetch(path, ...rest); };
  const values = await Promise.all([0, 1, 2, 3, 4, 5].map((n) => native.invoke("large", { n })));
  for (const [n, value] of values.entries()) await native.invoke("check", { n, value });
  return true;
};
window.loaded = true;
</script></head><body></body></html>)";
  // Written as JSON.stringify writes them back, so the page's values can be
  // compared as text.
  const auto library = [](bool favourite, const char* title, int count = 55000, int skip = -1) {
    std::string out = R"({"tracks":[)";
    int written = 0;
    for (int i = 0; i < count; ++i) {
      if (i == skip) continue;
      if (written++ > 0) out += ',';
      out += fmt::format(R"({{"id":{0},"path":"/m/{0}.flac","title":"{1}{0}","is_favorite":{2}}})", i, title,
                         favourite && i == 27000 ? "true" : "false");
    }
    return out + fmt::format(R"(],"track_count":{}}})", written);
  };
  const std::vector<std::string> answers = {
      R"({"library":)" + library(false, "Ünïcödé ") + "}",
      R"({"library":)" + library(true, "Ünïcödé ") + "}",
      R"({"library":)" + library(true, "Ünïcödé ", 55000, 100) + "}",
      R"({"library":)" + library(true, "Ünïcödé ", 55001, 100) + R"(,"change":2})",
      R"({"bootstrap":{"library":)" + library(true, "Ünïcödé ", 55001, 100) + R"(},"settings":{"x":1}})",
      R"({"library":)" + library(false, "Другой ") + "}",
  };
  for (const auto& a : answers) ASSERT_GE(a.size(), kLargeAnswerBytes);
  // The same answers with the library's bytes that a shared block holds
  // spliced in from it, and the rest their own.
  const auto block = std::make_shared<const std::string>(library(false, "Ünïcödé "));
  const auto pieced = [&](const std::string& text) {
    const std::string& rows = *block;
    const std::size_t at = text.find(R"({"tracks":[)");
    const std::size_t end = text.find(R"(],"track_count")", at) + 1;
    const std::string_view lib = std::string_view(text).substr(at, end - at);
    const std::size_t head = static_cast<std::size_t>(
        std::mismatch(lib.begin(), lib.end(), rows.begin(), rows.end()).first - lib.begin());
    std::size_t tail = 0;
    while (tail < lib.size() - head && tail < rows.size() - head && lib[lib.size() - 1 - tail] == rows[rows.size() - 1 - tail])
      ++tail;
    AnswerText out(text.substr(0, at));
    out.splice(std::string_view(rows).substr(0, head), block);
    out.own().append(lib.substr(head, lib.size() - head - tail));
    out.splice(std::string_view(rows).substr(rows.size() - tail), block);
    out.own().append(text.substr(end));
    return out;
  };
  const std::vector<std::pair<bool, bool>> runs = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const auto& run : runs) {
    const bool extension = run.first, in_pieces = run.second;
    SCOPED_TRACE(fmt::format("{}, {}", extension ? "page extension" : "fetched", in_pieces ? "in pieces" : "whole"));
    GtkShellOptions o = options({}, make_temp_dir("large-data"));
    o.assets = served(files);
    if (extension) o.page_extensions_dir = TAMBER_PAGE_EXTENSIONS_DIR;
    std::vector<int> checked;
    run_with_page({}, {}, [&](GtkShell& shell) {
      ASSERT_TRUE(spin_until([&] { return eval(shell, "window.loaded === true") == true; }));
      eval(shell, "window.run().then((r) => { window.result = r; }, (e) => { window.result = String(e); }); 0");
      // Six answers of megabytes through a sanitizer build: the one wait that
      // a loaded two-core machine can stretch past the usual ceiling.
      ASSERT_TRUE(spin_until([&] { return !eval(shell, "window.result ?? null").is_null(); }, std::chrono::minutes(10)));
      EXPECT_EQ(eval(shell, "window.result"), true);
      // The first and the last go whole; the others are told against the one before.
      EXPECT_EQ(eval(shell, "window.posted"), extension ? 2 : 0);
      EXPECT_EQ(eval(shell, "window.fetched"), extension ? 0 : 2);
    }, [&](GtkShell&, CommandCall& call) {
      if (call.name == "large") {
        const std::string& answer = answers.at(json::parse(call.payload.data)["n"].get<std::size_t>());
        if (in_pieces) {
          AnswerText text = pieced(answer);
          EXPECT_TRUE(text == answer);
          call.responder->resolve(std::move(text));
        } else {
          call.responder->resolve(answer);
        }
        return true;
      }
      if (call.name == "check") {
        // {"n":N,"value":<the value as the page has it>}
        const std::string& text = call.payload.data;
        const auto n = static_cast<std::size_t>(text.at(5) - '0');
        const std::string_view value = std::string_view(text).substr(15, text.size() - 16);
        EXPECT_TRUE(value == answers.at(n)) << "answer " << n << " differs";
        checked.push_back(static_cast<int>(n));
        call.responder->resolve("null");
        return true;
      }
      return false;
    }, std::move(o));
    EXPECT_EQ(checked, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The bytes of the heap's live allocations in this process (the shell's
// side of the window), as the sanitizer counts them where it replaces malloc.
std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// An answer under the large-answer size reaches the page inline, its bytes
// handed over as they are: once the page has it, they are freed. Kept, forty
// answers of 2 MB would hold 80 MB here.
TEST_F(GtkShellTest, InlineAnswersAreFreedOnceThePageHasThem) {
  const std::string big = "\"" + std::string(2 << 20, 'x') + "\"";
  ASSERT_LT(big.size(), kLargeAnswerBytes);
  std::size_t before = 0;
  std::size_t after = 0;
  run_with_page(bridge_assets(), make_temp_dir("inline"), [&](GtkShell& shell) {
    const auto ask = [&] {
      // The page keeps only the answer's length, not its text.
      const int id = eval(shell, "send({kind:'invoke', cmd:'big', args:'{}'})").get<int>();
      const std::string got = "window.answerOf(" + std::to_string(id) + ")?.value?.length ?? null";
      ASSERT_TRUE(spin_until([&] { return !eval(shell, got).is_null(); }));
      eval(shell, "window.received.length = 0; 0");
    };
    ask();
    before = live_heap_bytes();
    for (int i = 0; i < 40; ++i) ask();
    after = live_heap_bytes();
  }, [&](GtkShell&, CommandCall& call) {
    if (call.name != "big") return call.name == "page_hidden" ? (call.responder->resolve("null"), true) : false;
    call.responder->resolve(big);
    return true;
  });
  EXPECT_LT(after, before + (16u << 20)) << "kept " << (after - before) / (1 << 20) << " MB";
}

#ifdef TAMBER_HAVE_UI_ASSETS
TEST_F(GtkShellTest, ShowsTheEmbeddedInterface) {
  auto data = make_temp_dir("interface");
  auto shot = data / "window.png";
  GtkShellOptions o;
  o.assets = [](std::string_view path) -> std::optional<PageAsset> {
    auto served = serve_embedded_asset(embedded_assets(), path);
    if (!served) return std::nullopt;
    return PageAsset{served->body, std::string(served->content_type)};
  };
  o.webview_data_dir = data / "webview";
  auto ctx = build_app_context();
  o.window_icon = {ctx.default_window_icon.width, ctx.default_window_icon.height, ctx.default_window_icon.rgba};
  run_with_page({}, data, [&](GtkShell& shell) {
    // The interface mounted inside #root and found the WebKit bridge.
    EXPECT_TRUE(spin_until([&] { return eval(shell, "document.getElementById('root').childElementCount > 0") == true; }));
    EXPECT_EQ(eval(shell, "window.__tamberNative && window.__tamberNative.transport"), "webkit");
    // The compiled-in 32 x 32 icon is the window's icon.
    GdkPixbuf* icon = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next)
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), "Tamber") == 0)
        icon = gtk_window_get_icon(GTK_WINDOW(it->data));
    g_list_free(all);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    // Two animation frames: the page has painted what it mounted.
    eval(shell, "requestAnimationFrame(() => requestAnimationFrame(() => { window.painted = true; })); 0");
    EXPECT_TRUE(spin_until([&] { return eval(shell, "window.painted === true") == true; }));
    auto saved = std::make_shared<std::optional<Status>>();
    shell.save_snapshot(shot, [saved](Status s) { *saved = std::move(s); });
    ASSERT_TRUE(spin_until([&] { return saved->has_value(); }));
    EXPECT_TRUE((*saved)->ok()) << ((*saved)->ok() ? "" : (*saved)->error().message());
  }, nullptr, std::move(o));

  cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 1440);
  EXPECT_EQ(cairo_image_surface_get_height(image), 960);
  // Something was drawn: the picture is not one flat colour.
  cairo_surface_flush(image);
  const unsigned char* px = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  std::set<std::uint32_t> colours;
  for (int y = 0; y < 960; y += 8)
    for (int x = 0; x < 1440; x += 8) colours.insert(*reinterpret_cast<const std::uint32_t*>(px + y * stride + x * 4));
  EXPECT_GT(colours.size(), 1u);
  cairo_surface_destroy(image);
  if (const char* keep = std::getenv("TAMBER_KEEP_SCREENSHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
}
#endif

}  // namespace
}  // namespace tamber::platform
