#include "platform/capabilities.h"

#include <gtest/gtest.h>

namespace tamber {
namespace {

TEST(Capabilities, GrantsExactlyTheInterfacesOperationsToMain) {
  struct Case {
    const char* operation;
    bool granted;
  };
  const Case cases[] = {
      {"event.listen", true},           {"event.unlisten", true},
      {"window.inner_size", true},      {"window.scale_factor", true},
      {"window.is_always_on_top", true}, {"window.is_resizable", true},
      {"window.theme", true},           {"dialog.open", true},
      {"window.set_size", true},        {"window.set_resizable", true},
      {"window.set_always_on_top", true}, {"window.set_theme", true},
      {"window.start_dragging", true},
      // What the interface must never reach.
      {"dialog.message", false},        {"dialog.save", false},
      {"dialog.ask", false},            {"dialog.confirm", false},
      {"window.set_position", false},   {"window.minimize", false},
      {"window.close", false},          {"window.set_title", false},
      {"window.create", false},         {"webview.create", false},
      // Near misses are not grants.
      {"window.Set_size", false},       {"set_size", false},
      {"window.set_size ", false},      {"", false},
      // The app's own commands are not operations of this list.
      {"play_queue", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_operation_granted(c.operation, "main"), c.granted) << c.operation;
    EXPECT_EQ(check_operation_permission(c.operation, "main").ok(), c.granted) << c.operation;
  }
}

TEST(Capabilities, RefusesOtherWindowsAndForeignPages) {
  EXPECT_FALSE(is_operation_granted("window.set_size", "mini"));
  EXPECT_FALSE(is_operation_granted("window.inner_size", "main", RequestOrigin::kForeign));
  EXPECT_FALSE(is_operation_granted("event.listen", "main", RequestOrigin::kForeign));
}

TEST(Capabilities, RefusalCarriesTheSharedText) {
  auto status = check_operation_permission("window.set_position", "main");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "window.set_position not allowed on window main");
  EXPECT_EQ(status.error().message(), operation_refused_text("window.set_position", "main"));
  EXPECT_EQ(state_not_registered_text("play_queue"),
            "Application state is not registered yet; play_queue cannot run before start-up "
            "finishes");
}

}  // namespace
}  // namespace tamber
