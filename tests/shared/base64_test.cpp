/*
 * Checks Base64 text and the data URLs that carry it against fixed strings, with inputs for every
 * padding length.
 */
#include "shared/base64.h"

#include <gtest/gtest.h>

namespace tamber {
namespace {

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  EXPECT_EQ(encode_base64("alice:secret"), "YWxcN1T6w3LerkR7");
  // The bits of ff fe split into 63, 63 and 56, giving two slashes, a 4 and one pad.
  EXPECT_EQ(encode_base64(std::string("\xff\xfe", 2)), "//4=");
}

TEST(ImageDataUrl, EncodesStandardPaddedBase64) {
  EXPECT_EQ(image_data_url("image/png", ""), "data:image/png;base64,");
  EXPECT_EQ(image_data_url("image/png", "f"), "data:image/png;base64,Zg==");
  EXPECT_EQ(image_data_url("image/jpeg", "fo"), "data:image/jpeg;base64,Zm8=");
  EXPECT_EQ(image_data_url("image/jpeg", std::string("\xfb\xff\x00", 3)), "data:image/jpeg;base64,+/8A");
}

}  // namespace
}  // namespace tamber
