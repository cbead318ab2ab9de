// Text helpers shared by every file reader: UTF-8/UTF-16 conversion, the
// decimal conversion of the Windows C runtime, ASCII case folding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qk5 {

// Lone surrogates become U+FFFD; invalid UTF-8 sequences become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);
bool isValidUtf8(std::string_view bytes);

// A file name as text for a peer that takes UTF-8 only (a D-Bus string): a
// name that is valid UTF-8 without a backslash stays as it is; otherwise each
// byte that is not part of valid UTF-8 becomes \xNN (two lowercase hex
// digits) and each backslash \\, so any name survives the round trip
// through bytesOfEscapedName.
std::string escapedName(std::string_view bytes);
// The bytes escapedName made `text` from; nothing for text it cannot have
// made.
std::optional<std::string> bytesOfEscapedName(std::string_view text);
// `text` for a message on a terminal: control characters (C0, DEL, and the
// C1 range when the text is UTF-8) as \xNN, so a file's contents cannot
// move the cursor, clear the screen or retitle the terminal.
std::string printable(std::string_view text);

// Legacy Chinese code page. Unconvertible bytes become U+FFFD (decode) or '?' (encode).
std::u16string gb18030ToUtf16(std::string_view bytes);
std::string utf16ToGb18030(std::u16string_view text);

// Decimal text to integer the way the settings files have always been read:
// leading blanks skipped, an optional sign, then digits up to the first other
// character; no digits gives 0; values beyond the signed 32-bit range saturate.
int32_t parseDecimal(std::u16string_view text);
int32_t parseDecimal(std::string_view text);

std::u16string decimalText(int64_t value);  // "%d"

// Case folding of the ASCII letters only; every other character stays.
char16_t asciiLower(char16_t c);
char asciiLower(char c);
bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Blank characters trimmed around INI names and values: space and tab.
std::u16string_view trimBlanks(std::u16string_view text);

}  // namespace qk5
