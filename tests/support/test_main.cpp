// The suites' entry: GoogleTest's, with the program's runtime in force.
#include <gtest/gtest.h>

#include "shared/runtime.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Never ended: a test may leave work under way, which the process's end takes.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  return RUN_ALL_TESTS();
}
