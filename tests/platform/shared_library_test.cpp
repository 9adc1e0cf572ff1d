/*
 * Opens the C library to bind one of its functions by name, then asks for a function and a library
 * that do not exist, to pin the wording of both failures.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tamber::platform {
namespace {

TEST(SharedLibrary, BindsTypedFunctionsAndNamesWhatIsMissing) {
  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc.ok()) << libc.error().message();
  // Taking the pointer type from the standard declaration gives the bound pointer the signature of
  // the real function.
  decltype(&std::strlen) length = nullptr;
  ASSERT_TRUE(libc->bind(length, "strlen").ok());
  EXPECT_EQ(length("tamber"), 6u);

  auto absent = libc->function<void()>("tamber_no_such_function");
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error().message().find("libc.so.6 has no function tamber_no_such_function"), std::string::npos)
      << absent.error().message();

  auto missing = SharedLibrary::open("libtamber-no-such-library.so.0");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("Unable to load libtamber-no-such-library.so.0: ", 0), 0u)
      << missing.error().message();
}

}  // namespace
}  // namespace tamber::platform
