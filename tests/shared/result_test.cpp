/*
 * Checks that a failed result gains outer messages through context while keeping its root cause,
 * and that a successful one passes through unchanged.
 */
#include "shared/result.h"

#include <gtest/gtest.h>

namespace tamber {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return Error("value must be positive");
  return v;
}

Result<int> doubled(int v) {
  // On an error the macro returns from doubled at once, so x exists only for a positive v.
  TAMBER_ASSIGN_OR_RETURN(int x, std::move(parse_positive(v)).context("Unable to double"));
  return x * 2;
}

TEST(Result, DisplayTextIsTheOutermostMessage) {
  auto r = doubled(-1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Unable to double");
  EXPECT_EQ(r.error().root_cause(), "value must be positive");
  EXPECT_EQ(r.error().full_text(), "Unable to double: value must be positive");
}

TEST(Result, SuccessPassesThroughContext) {
  auto r = doubled(4);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 8);
}

TEST(Result, StatusCarriesErrorsOnly) {
  auto fail = []() -> Status { return Error("disk full"); };
  // An ok status must let the macro fall through to the return.
  auto pass = []() -> Status { TAMBER_TRY_STATUS(Status{}); return {}; };
  EXPECT_TRUE(pass().ok());
  Status s = fail().context("Unable to save settings");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Unable to save settings");
}

}  // namespace
}  // namespace tamber
