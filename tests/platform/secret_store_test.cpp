#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace tamber::platform {
namespace {

// Sets environment variables for one test and puts the old values back, so
// later tests of the same process see the environment they started with.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const char* name, const std::string& value) {
    save(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    save(name);
    ::unsetenv(name);
  }

 private:
  void save(const char* name) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(MemorySecretStore, KeepsExactBytesAndBehavesLikeAMissingServiceWhenUnavailable) {
  MemorySecretStore store;
  EXPECT_TRUE(store.clear_password().ok());  // nothing stored yet
  EXPECT_EQ(store.load_password(), std::nullopt);
  ASSERT_TRUE(store.store_password(" pass word ").ok());
  EXPECT_EQ(store.load_password(), " pass word ");

  store.set_available(false);
  auto st = store.store_password("other");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message().rfind(kSecretStoreFailurePrefix, 0), 0u);
  EXPECT_EQ(store.load_password(), std::nullopt);
  EXPECT_TRUE(store.clear_password().ok());
  store.set_available(true);
  EXPECT_EQ(store.load_password(), " pass word ");
}

TEST(LibsecretStore, WithoutAReachableServiceStoringFailsAndClearingSucceeds) {
  // A bus address nobody listens on: the machine has no secret service.
  ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tamber-no-bus");
  env.unset("DISPLAY");
  LibsecretStore store;
  auto st = store.store_password("secret");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message().rfind(kSecretStoreFailurePrefix, 0), 0u) << st.error().message();
  EXPECT_EQ(st.error().message().find("secret\""), std::string::npos);
  EXPECT_EQ(store.load_password(), std::nullopt);
  EXPECT_TRUE(store.clear_password().ok());
}

// Runs inside a private session bus with an unlocked keyring (started by the
// test below); skipped everywhere else.
TEST(LibsecretStoreLive, RoundTripsThroughARealKeyring) {
  if (std::getenv("TAMBER_SECRET_STORE_LIVE") == nullptr) GTEST_SKIP() << "runs only under the test keyring";
  LibsecretStore store;
  ASSERT_TRUE(store.clear_password().ok());
  EXPECT_EQ(store.load_password(), std::nullopt);
  const std::string password = std::string("p\xc3\xa4ss ") + std::string(1, '\0') + "x ";
  auto stored = store.store_password(password);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  EXPECT_EQ(store.load_password(), password);
  ASSERT_TRUE(store.store_password("second").ok());  // replaces, no second item
  EXPECT_EQ(store.load_password(), "second");
  ASSERT_TRUE(store.clear_password().ok());
  EXPECT_EQ(store.load_password(), std::nullopt);
  EXPECT_TRUE(store.clear_password().ok());
}

TEST(LibsecretStore, RealKeyringUnderAPrivateSessionBus) {
  if (!find_on_path("dbus-run-session") || !find_on_path("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed (scripts/install-deps.sh installs both)";
  const tamber::testing::TempDir temp;
  const std::filesystem::path& home = temp.path();
  // The keyring daemon writes its keyring under the data folder and its
  // control socket under the runtime folder: keep both private to this test.
  ScopedEnv env;
  env.set("HOME", home.string());
  env.set("XDG_DATA_HOME", (home / "data").string());
  env.set("XDG_CONFIG_HOME", (home / "config").string());
  env.set("XDG_RUNTIME_DIR", home.string());
  env.set("TAMBER_SECRET_STORE_LIVE", "1");
  env.unset("DBUS_SESSION_BUS_ADDRESS");
  env.unset("DISPLAY");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto out = run_captured({"dbus-run-session", "--", "sh", "-c",
                           "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                           "exec \"$0\" --gtest_filter=LibsecretStoreLive.*",
                           self});
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->exit_code, 0) << out->stdout_text << out->stderr_text;
  EXPECT_NE(out->stdout_text.find("[  PASSED  ] 1 test"), std::string::npos) << out->stdout_text;
}

}  // namespace
}  // namespace tamber::platform
