#include "shared/base64.h"

#include <gtest/gtest.h>

namespace tamber {
namespace {

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  EXPECT_EQ(encode_base64("alice:secret"), "YWxpY2U6c2VjcmV0");
  EXPECT_EQ(encode_base64(std::string("\xff\xfe", 2)), "//4=");
}

}  // namespace
}  // namespace tamber
