// FBRequestBody: exact multipart bytes, shared delimiters and log lines.
#include <gtest/gtest.h>

#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequestBody.h"
#include "ios-sdk/src/FBSettings.h"

using namespace fbsdk;

namespace {
// Copies byte for byte, so binary parts, zero bytes included, can be compared as strings.
std::string Text(const host::Bytes& b) {
  return std::string(b.begin(), b.end());
}
const std::string B = FBRequestBody::kBoundary;
}  // namespace

// Each appended part ends with a delimiter line that also opens the next part, and the first
// append alone writes a leading one. Two parts therefore hold three delimiters, and no closing
// "--" follows the last.
TEST(FBRequestBodyTest, FormValuesShareDelimitersAndNeverClose) {
  FBRequestBody empty;
  EXPECT_TRUE(empty.data().empty());
  EXPECT_EQ(B.size(), 40u);
  EXPECT_EQ(FBRequestBody::mimeContentType(), "multipart/form-data; boundary=" + B);

  FBRequestBody one;
  one.appendWithKey("batch_app_id", "V", nullptr);
  EXPECT_EQ(
      Text(one.data()),
      "--" + B + "\r\nContent-Disposition: form-data; name=\"batch_app_id\"\r\n\r\nV\r\n--" + B + "\r\n");

  FBRequestBody two;
  two.appendWithKey("a", "1", nullptr);
  // Two UTF-8 bytes of one character, which must come out neither escaped nor converted.
  two.appendWithKey("b", "\xc3\xa9", nullptr);
  EXPECT_EQ(Text(two.data()), "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + B +
                                  "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n\xc3\xa9\r\n--" + B +
                                  "\r\n");
}

TEST(FBRequestBodyTest, FilePartsCarryTheirNameAsFileNameAndAreLoggedInKilobytes) {
  FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorFBRequests});
  FBLogger logger(FBLoggingBehaviorFBRequests);
  FBRequestBody body;
  // Sizes are logged in whole units of 1024 bytes, rounded down: 1500 gives 1 and 1000 gives 0.
  // Dividing by 1000 would log the second as 1.
  body.appendWithKey("file0", host::Bytes(1500, 'x'), &logger);
  body.appendWithKey("file1", host::Bytes(1000, 'y'), &logger);
  host::ui::Image image(2, 2, 0xff0000ffu);
  body.appendWithKey("file2", image, &logger);
  const std::string text = Text(body.data());
  // rfind with position 0 matches at the very start or not at all.
  EXPECT_EQ(text.rfind("--" + B +
                           "\r\nContent-Disposition: form-data; name=\"file0\"; filename=\"file0\"\r\n"
                           "Content-Type: content/unknown\r\n\r\n" +
                           std::string(1500, 'x') + "\r\n--" + B + "\r\n",
                       0),
            0u);
  const std::string png = Text(image.EncodePng());
  EXPECT_NE(text.find("name=\"file2\"; filename=\"file2\"\r\nContent-Type: image/png\r\n\r\n" + png +
                      "\r\n--" + B + "\r\n"),
            std::string::npos);
  EXPECT_EQ(logger.contents(),
            "\n    file0:\t<Data - 1 kB>\n    file1:\t<Data - 0 kB>\n    file2:\t<Image - 0 kB>");
  // Logging behaviours are static state and this test has no fixture, so it restores them itself.
  FBSettings::resetForTesting();
}
