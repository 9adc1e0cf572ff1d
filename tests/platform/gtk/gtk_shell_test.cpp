#include "platform/gtk/gtk_shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/capabilities.h"
#include "virtual_display.h"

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
window.answerOf = (id) => window.received.find((m) => m.kind === 'answer' && m.id === id) || null;
window.addEventListener('pagehide', () => {
  window.send({ kind: 'invoke', cmd: 'page_hidden', args: '{}' });
});
</script></body></html>)";

fs::path make_temp_dir(const std::string& tag) {
  auto base = fs::temp_directory_path() /
              ("tamber-gtk-" + tag + "-" + std::to_string(::getpid()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(base);
  return base;
}

// Spins the loop until `cond` holds or `timeout` passes.
template <class F>
bool spin_until(F cond, std::chrono::milliseconds timeout) {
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

class GtkShellTest : public ::testing::Test {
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
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(root_, ec);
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
    return o;
  }

  // Evaluates a script in the page and waits for its JSON result.
  static json eval(GtkShell& shell, const std::string& script) {
    std::optional<Result<std::string>> out;
    shell.evaluate_script(script, [&](Result<std::string> r) { out = std::move(r); });
    EXPECT_TRUE(spin_until([&] { return out.has_value(); }, 10s)) << script;
    if (!out || !out->ok()) {
      ADD_FAILURE() << script << ": " << (out ? out->error().message() : "no answer");
      return nullptr;
    }
    return json::parse(out->value(), nullptr, false);
  }

  // Waits until the page has an answer for message `id`.
  static json answer(GtkShell& shell, int id) {
    json a;
    spin_until(
        [&] {
          a = eval(shell, "window.answerOf(" + std::to_string(id) + ")");
          return !a.is_null();
        },
        10s);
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
                    std::function<bool(GtkShell&, CommandCall&)> commands = nullptr) {
    Run run;
    GtkShell shell(options(std::move(files), data));
    bool started = false;
    shell.set_load_observer([&](const std::string& uri) {
      if (started || uri.rfind("tamber://app/", 0) != 0) return;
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
    AppConfig config;
    run.exit_code = shell.run(config, std::move(hooks));
    EXPECT_TRUE(started) << "the page never loaded";
    return run;
  }

  static inline std::string display_;
  static inline fs::path root_;
};

TEST_F(GtkShellTest, CommandsAnswerAndEventsReachThePage) {
  auto data = make_temp_dir("round-trip");
  auto run = run_with_page(
      bridge_assets(), data,
      [&](GtkShell& shell) {
        int echo = eval(shell, R"(send({kind:'invoke', cmd:'echo', args: JSON.stringify({text:'hé "x"'})}))");
        json a = answer(shell, echo);
        EXPECT_EQ(a["ok"], true);
        EXPECT_EQ(a["value"], json::parse(R"({"text":"hé \"x\""})"));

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
            },
            10s);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0]["event"], "mpv-property");
        EXPECT_EQ(events[0]["payload"], json::parse(R"({"name":"pause","data":true})"));
        EXPECT_EQ(events[1]["payload"], "</script><script>window.hacked=1</script>");
        EXPECT_TRUE(eval(shell, "window.hacked === undefined").get<bool>());
      },
      [](GtkShell&, CommandCall& call) {
        if (call.name == "echo") {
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
}

}  // namespace
}  // namespace tamber::platform
