/*
 * Checks that a lock released while an exception unwinds poisons the value, and that a normal
 * release does not.
 */
#include "shared/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tamber {
namespace {

TEST(Guarded, HolderLeavingByExceptionPoisons) {
  Guarded<int> g(1);
  try {
    auto lock = g.lock();
    ASSERT_TRUE(lock.has_value());
    **lock = 2;
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(g.poisoned());
  EXPECT_FALSE(g.lock().has_value());
  // The write made before the throw is kept: poisoning blocks lock() but rolls nothing back.
  EXPECT_EQ(*g.lock_ignoring_poison(), 2);
}

TEST(Guarded, NormalReleaseKeepsItHealthy) {
  Guarded<int> g(1);
  { auto lock = g.lock(); **lock = 5; }
  EXPECT_FALSE(g.poisoned());
  EXPECT_EQ(**g.lock(), 5);
  g.poison_for_test();
  EXPECT_FALSE(g.lock().has_value());
}

}  // namespace
}  // namespace tamber
