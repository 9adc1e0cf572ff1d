#include "platform/data_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tamber::platform {
namespace {

// Sets or unsets an environment variable for the scope of one check.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataDir, FollowsXdgDataHomeAndFallsBackOnHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp/xdg-data", "/home/ann", "/tmp/xdg-data/com.corvinhatch.tamber"},
      {nullptr, "/home/ann", "/home/ann/.local/share/com.corvinhatch.tamber"},
      {"", "/home/ann", "/home/ann/.local/share/com.corvinhatch.tamber"},
      // A relative value is not a base directory and is ignored.
      {"relative/data", "/home/ann", "/home/ann/.local/share/com.corvinhatch.tamber"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto dir = app_data_dir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir->string(), c.expected);
  }
}

}  // namespace
}  // namespace tamber::platform
