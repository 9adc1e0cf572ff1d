// The desktop program as the README's run command starts it: its window opens
// with the configured title, size and class, the setup step runs, and a console
// signal ends it with exit code 0, ending the mpv its page had started.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/process_table.h"
#include "support/temp_dir.h"
#include "virtual_display.h"
#include "support/ceiling.h"

// Last: Xlib's macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace tamber::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct FoundWindow {
  int width = 0;
  int height = 0;
  std::string wm_name;   // WM_CLASS: the instance half
  std::string wm_class;  // and the class half
};

// Windows may go between listing and asking about them (the web view's
// short-lived ones do): such an error only means that window is gone, while
// Xlib's default handler would end the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A mapped top-level X window with this title, if any.
std::optional<FoundWindow> find_window(Display* display, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, w, &name) && name) {
    std::string n = name;
    XFree(name);
    XWindowAttributes attrs;
    if (n == title && XGetWindowAttributes(display, w, &attrs) && attrs.map_state == IsViewable) {
      FoundWindow found{attrs.width, attrs.height, {}, {}};
      XClassHint hint{nullptr, nullptr};
      if (XGetClassHint(display, w, &hint)) {
        if (hint.res_name) found.wm_name = hint.res_name;
        if (hint.res_class) found.wm_class = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
      return found;
    }
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, w, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<FoundWindow> found;
  for (unsigned int i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
  if (children) XFree(children);
  return found;
}

// Starts the program on `display_name` in a private tree and waits for its
// window titled "Tamber" and its database. With `play`, its page then starts a
// short tone in mpv (ao=null) through the play_queue command, as the
// interface does. Ends it with `signal` and answers what it saw.
struct ProgramRun {
  std::optional<FoundWindow> window;
  bool database = false;
  bool webview_folder = false;
  std::optional<int> mpv_pid;
  bool mpv_left = false;
  std::optional<ExitStatus> status;
};

ProgramRun run_program(const std::string& display_name, int signal = SIGTERM, bool play = false) {
  ProgramRun out;
  const fs::path program = fs::path(TAMBER_BINARY_DIR) / "src" / "tamber";
  const tamber::testing::TempDir temp;
  const fs::path& root = temp.path();
  for (const char* d : {"data", "config", "runtime", "home", "cache"}) fs::create_directories(root / d);
  fs::permissions(root / "runtime", fs::perms::owner_all);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  // No session bus: the secret store fails fast instead of starting one.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
  const std::string saved_asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  if (play) {
    fs::create_directories(root / "config" / "mpv");
    std::ofstream(root / "config" / "mpv" / "mpv.conf") << "ao=null\nvo=null\nloop-file=inf\n";
    const auto tone = root / "tone.wav";
    auto made = run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=8000:duration=2", "-y", tone.string()});
    EXPECT_TRUE(made.ok() && made->exit_code == 0);
    const std::string args = "{\"paths\":[\"" + tone.string() + "\"]}";
    const std::string script =
        "window.webkit.messageHandlers.tamber.postMessage(JSON.stringify({kind:'invoke',id:900001,"
        "cmd:'play_queue',args:" + ("'" + args + "'") + "}))";
    setenv("LD_PRELOAD", TAMBER_DESKTOP_PROBE, 1);
    setenv("GTK_MODULES", TAMBER_DESKTOP_PROBE, 1);
    // The probe comes before the sanitizers' runtime in the library list.
    setenv("ASAN_OPTIONS",
           (saved_asan + (saved_asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    setenv("TAMBER_TEST_PAGE_SCRIPT", script.c_str(), 1);
  }
  std::string saved_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", display_name.c_str(), 1);
  auto pid = spawn_detached({program.string()});
  setenv("DISPLAY", saved_display.c_str(), 1);
  if (play) {
    unsetenv("LD_PRELOAD");
    unsetenv("GTK_MODULES");
    unsetenv("TAMBER_TEST_PAGE_SCRIPT");
    setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
  }
  EXPECT_TRUE(pid.ok()) << (pid.ok() ? "" : pid.error().message());
  if (!pid.ok()) return out;

  Display* display = XOpenDisplay(display_name.c_str());
  EXPECT_NE(display, nullptr);
  auto* previous_handler = XSetErrorHandler(ignore_x_error);
  const auto app_dir = root / "data" / "com.corvinhatch.tamber";
  // Waits end on what they wait for; the ceiling is generous because under the
  // sanitizers on a loaded two-core machine the web view alone can take many
  // seconds to start and to end.
  auto deadline = std::chrono::steady_clock::now() + tamber::testing::kWaitCeiling;
  while (display && std::chrono::steady_clock::now() < deadline) {
    out.window = find_window(display, DefaultRootWindow(display), "Tamber");
    if (out.window && fs::exists(app_dir / "library.sqlite")) break;
    std::this_thread::sleep_for(50ms);
  }
  if (display) XCloseDisplay(display);
  XSetErrorHandler(previous_handler);
  out.database = fs::exists(app_dir / "library.sqlite");
  out.webview_folder = fs::is_directory(app_dir / "webview");
  if (play) {
    deadline = std::chrono::steady_clock::now() + tamber::testing::kWaitCeiling;
    while (!(out.mpv_pid = testing::child_named(pid.value(), "mpv")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
  }

  ::kill(pid.value(), signal);
  deadline = std::chrono::steady_clock::now() + tamber::testing::kWaitCeiling;
  while (!(out.status = try_reap(pid.value())) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  if (out.mpv_pid) {
    deadline = std::chrono::steady_clock::now() + tamber::testing::kWaitCeiling;
    while ((out.mpv_left = testing::process_alive(*out.mpv_pid)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    if (out.mpv_left) kill_process_group(*out.mpv_pid);
  }
  // The web view's helper processes share the program's process group.
  kill_process_group(pid.value());
  return out;
}

bool program_built() { return fs::exists(fs::path(TAMBER_BINARY_DIR) / "src" / "tamber"); }

TEST(DesktopProgram, OpensItsWindowRunsSetupAndEndsOnAConsoleSignal) {
  const std::string display_name = testing::ensure_virtual_display();
  if (display_name.empty()) GTEST_SKIP() << "Xvfb could not be started";
  if (!program_built()) GTEST_SKIP() << "the desktop program is not built";

  ProgramRun run = run_program(display_name);
  ASSERT_TRUE(run.window.has_value()) << "no window titled Tamber appeared";
  EXPECT_EQ(run.window->width, 1440);
  EXPECT_EQ(run.window->height, 960);
  // What the desktop entry's StartupWMClass names.
  EXPECT_EQ(run.window->wm_name, "com.corvinhatch.tamber");
  EXPECT_EQ(run.window->wm_class, "com.corvinhatch.tamber");
  EXPECT_TRUE(run.database);
  EXPECT_TRUE(run.webview_folder);
  ASSERT_TRUE(run.status.has_value()) << "the program did not end on SIGTERM";
  EXPECT_TRUE(run.status->exited_normally());
  EXPECT_EQ(run.status->exit_code, 0);
}

// Libraries (WebKit's JavaScriptCore) start threads with an empty signal mask
// before main(); the probe stands in for one. Each console signal must still
// reach the waiter, which ends the mpv the page started and exits with 0.
TEST(DesktopProgram, EveryConsoleSignalEndsThePagesMpvAndExitsWithZero) {
  const std::string display_name = testing::ensure_virtual_display();
  if (display_name.empty()) GTEST_SKIP() << "Xvfb could not be started";
  if (!program_built()) GTEST_SKIP() << "the desktop program is not built";
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    ProgramRun run = run_program(display_name, sig, /*play=*/true);
    ASSERT_TRUE(run.window.has_value()) << "no window titled Tamber appeared";
    ASSERT_TRUE(run.mpv_pid.has_value()) << "the page's play_queue started no mpv";
    ASSERT_TRUE(run.status.has_value()) << "the program did not end";
    EXPECT_TRUE(run.status->exited_normally()) << "ended by signal " << run.status->term_signal;
    EXPECT_EQ(run.status->exit_code, 0);
    EXPECT_FALSE(run.mpv_left) << "mpv " << *run.mpv_pid << " outlived the program";
  }
}

// The configured 1440 x 960 where it fits (the suite's 1920 x 1200 screen,
// above); on a smaller screen the first window takes the work area, which on a
// display without a window manager is the whole screen.
TEST(DesktopProgram, FitsItsFirstWindowToASmallerScreen) {
  struct Case {
    const char* screen;
    int width, height;
  } cases[] = {{"1280x800", 1280, 800}, {"1600x900", 1440, 900}};
  if (!program_built()) GTEST_SKIP() << "the desktop program is not built";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    testing::ExtraDisplay small(c.screen);
    if (small.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    ProgramRun run = run_program(small.display());
    ASSERT_TRUE(run.window.has_value()) << "no window titled Tamber appeared";
    EXPECT_EQ(run.window->width, c.width);
    EXPECT_EQ(run.window->height, c.height);
  }
}

}  // namespace
}  // namespace tamber::platform
