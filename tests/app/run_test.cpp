#include "app/run.h"

#include <gtest/gtest.h>

#include "app/setup.h"
#include "app_test_support.h"
#include "support/ceiling.h"
#include "support/mpv_waits.h"
#include "mpv/mpv_controller.h"

namespace tamber::app {
namespace {

using testing::MemoryHost;
using testing::TempTree;

// The exit path with a real mpv: what is shut down depends on whether the
// state is registered and whether the player lock is usable.
TEST(ExitEvents, ShutDownThePlayerAndEndEveryRegisteredMpv) {
  enum class Setup { kRegistered, kNotRegistered, kPoisoned };
  struct Case {
    const char* what;
    Setup setup;
    std::vector<RunEvent> events;
    bool queue_file_removed;
  };
  const Case cases[] = {
      {"window closed: exit requested, then exit", Setup::kRegistered, {RunEvent::kExitRequested, RunEvent::kExit}, true},
      {"exit without exit request", Setup::kRegistered, {RunEvent::kExit}, true},
      {"exit before setup finished", Setup::kNotRegistered, {RunEvent::kExit}, false},
      {"poisoned player lock", Setup::kPoisoned, {RunEvent::kExitRequested, RunEvent::kExit}, false},
  };
  tamber::testing::widen_mpv_waits();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.apply_to_process();
    // mpv's observer thread may still deliver an event after the controller is
    // gone; hosts live to the end of the process, as a real shell does.
    static std::vector<std::unique_ptr<MemoryHost>> hosts;
    MemoryHost& host = *hosts.emplace_back(std::make_unique<MemoryHost>());
    auto state = build_app_state(host, std::make_shared<platform::MemorySecretStore>());
    ASSERT_TRUE(state.ok()) << state.error().full_text();
    int pid = 0;
    std::filesystem::path queue_file;
    {
      auto player = (*state)->player.lock();
      auto connection = mpv::ensure_mpv_connection(player->get());
      ASSERT_TRUE(connection.ok()) << connection.error().full_text();
      pid = *player->get().child;
      queue_file = player->get().queue_file;
      testing::write_file(queue_file, "/music/a.flac\n");
    }
    if (c.setup != Setup::kNotRegistered) host.manage_state(*state);
    if (c.setup == Setup::kPoisoned) (*state)->player.poison_for_test();

    handle_run_event(host, RunEvent::kReady);  // ignored
    EXPECT_TRUE(testing::process_alive(pid));
    for (RunEvent e : c.events) handle_run_event(host, e);

    EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(pid); }));
    EXPECT_TRUE(mpv::registered_mpv_pids().empty());
    EXPECT_EQ(std::filesystem::exists(queue_file), !c.queue_file_removed);
  }
  tamber::testing::restore_mpv_waits();
}

}  // namespace
}  // namespace tamber::app
