/*
 * Covers two conversions of raw bytes to readable text. escapedName must give valid UTF-8 that
 * bytesOfEscapedName turns back into the same bytes; printable only has to make control characters
 * visible.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/text.h"

namespace qk5 {
namespace {

TEST(EscapedNameTest, AnyFileNameSurvivesTheRoundTripAsUtf8) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Doubling the backslash keeps the escapes unambiguous: byte FF becomes \xff, while the four
  // characters \x41 in a name become \\x41 and are not read back as A.
  const Case cases[] = {
      {"/home/u/.local/share/qk5mouse/config.ini", "/home/u/.local/share/qk5mouse/config.ini"},
      {"/home/u/\xE9\x85\x8D\xE7\xBD\xAE/config.ini",
       "/home/u/\xE9\x85\x8D\xE7\xBD\xAE/config.ini"},
      {"/home/u/caf\xE9/config.ini", "/home/u/caf\\xe9/config.ini"},
      {"/a\\b", "/a\\\\b"},
      {"/\xFF\\x41", "/\\xff\\\\x41"},
      {std::string("/\xC3", 2), "/\\xc3"},
  };
  for (const Case& c : cases) {
    const std::string text = escapedName(c.bytes);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(isValidUtf8(text)) << text;
    EXPECT_EQ(bytesOfEscapedName(text), c.bytes) << text;
  }
  for (const char* bad : {"\\", "\\x4", "\\xZZ", "\\q"})
    EXPECT_EQ(bytesOfEscapedName(bad), std::nullopt) << bad;
}

TEST(PrintableTest, ControlCharactersAreShownEscaped) {
  EXPECT_EQ(printable("plain text, \xE4\xB8\xAD\xE6\x96\x87"),
            "plain text, \xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(printable("\x1B]0;title\x07"), "\\x1b]0;title\\x07");
  EXPECT_EQ(printable("a\rb\tc\x7F"), "a\\x0db\\x09c\\x7f");
  // The literal is split because a hex escape takes in every following hex digit, so the 2 would
  // join \x9B.
  EXPECT_EQ(printable("\xC2\x9B"
                      "2J"),
            "\\u009b2J")
      << "a C1 control in UTF-8";
  EXPECT_EQ(printable("gbk \xD6\xD0\x1B"), "gbk \xD6\xD0\\x1b")
      << "bytes of another code page stay";
}

}  // namespace
}  // namespace qk5
