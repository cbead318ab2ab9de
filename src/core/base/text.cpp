/*
 * Converts text between UTF-8, UTF-16 and GB18030, escapes it for peers and terminals, and parses
 * decimals and folds ASCII case. The UTF-8 work rests on decodeUtf8, which moves an index over the
 * input and reports bad bytes, leaving its caller to choose between refusing, replacing and
 * escaping them. GB18030 goes through iconv instead. The functions keep no state between calls.
 */
#include "core/base/text.h"

#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace qk5 {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The caller must pass a code point up to 0x10FFFF that is no surrogate, as nothing is checked
// here. The lead byte's high bits give the length and each later byte carries six bits: U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // Taking off 0x10000 leaves 20 bits, ten for each surrogate: 0x1F600 gives 0xF600, then D83D
    // and DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at `i`; returns the code point or -1 when the
// bytes there do not form a valid, shortest-form sequence. Advances `i`.
long decodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  // i + extra is the index of the last byte needed. A cut-off sequence gives up one byte only, so
  // the bytes behind it are decoded on their own.
  if (i + extra >= s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  // min rejects forms longer than needed: C0 80 decodes to 0, below 0x80. The index has already
  // passed the whole sequence here, unlike in the failures above.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return static_cast<long>(cp);
}

template <typename Char>
int32_t parseDecimalImpl(std::basic_string_view<Char> text) {
  std::size_t i = 0;
  // The C runtime skips every white-space character, not just blanks.
  while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping in every round keeps value from overflowing on long digit runs. The limit is one
    // above INT32_MAX so that -2147483648 still comes out exact after the sign is applied.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Converts in buffer-sized pieces and puts fallback in the place of each input unit iconv refuses.
// unitBytes is the size of that unit, 1 for GB18030 and 2 for UTF-16, so reading stays aligned. An
// empty string comes back when iconv_open fails.
std::string iconvConvert(const char* to, const char* from, const char* in, std::size_t inBytes,
                         const char* fallback, std::size_t fallbackBytes, std::size_t unitBytes) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  char buffer[1024];
  char* src = const_cast<char*>(in);
  std::size_t left = inBytes;
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, dst - buffer);
    // E2BIG only means that buffer is full; the output was appended above, and the next round goes
    // on from src.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // Invalid or incomplete input: emit the fallback and skip one unit.
      out.append(fallback, fallbackBytes);
      const std::size_t skip = left < unitBytes ? left : unitBytes;
      src += skip;
      left -= skip;
      // Puts the converter back in its initial state before it reads on behind the skipped unit.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (decodeUtf8(bytes, i) < 0) return false;
  }
  return true;
}

namespace {

void appendHexByte(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string escapedName(std::string_view bytes) {
  if (isValidUtf8(bytes) && bytes.find('\\') == std::string_view::npos) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    if (decodeUtf8(bytes, i) < 0) {
      // decodeUtf8 may have passed several bytes, so the index goes back to just after the first
      // one. Each bad byte gets its own \xNN and none is lost.
      i = start + 1;
      appendHexByte(out, static_cast<unsigned char>(bytes[start]));
    } else if (bytes[start] == '\\') {
      out += "\\\\";
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::optional<std::string> bytesOfEscapedName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash must start either a doubled backslash or \x with two lowercase digits; 'a\' or
    // '\xFF' gives nullopt.
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexValue(text[i + 2]) >= 0 &&
               hexValue(text[i + 3]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string printable(std::string_view text) {
  const bool utf8 = isValidUtf8(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    // Text that is not valid UTF-8 is walked one byte at a time; for valid text decodeUtf8 cannot
    // return -1 here.
    const long cp = utf8 ? decodeUtf8(text, i) : static_cast<unsigned char>(text[i++]);
    const bool control = cp < 0x20 || cp == 0x7F || (utf8 && cp >= 0x80 && cp <= 0x9F);
    if (control && cp < 0x100 && i - start == 1)
      appendHexByte(out, static_cast<unsigned char>(cp));
    else if (control)
      out += "\\u00" + std::string(1, "0123456789abcdef"[(cp >> 4) & 0xF]) +
             "0123456789abcdef"[cp & 0xF];
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const long cp = decodeUtf8(text, i);
    appendUtf16(out, cp < 0 ? kReplacement : static_cast<char32_t>(cp));
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Reverses appendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::u16string gb18030ToUtf16(std::string_view bytes) {
  static const char16_t fallback = kReplacement;
  const std::string raw = iconvConvert("UTF-16LE", "GB18030", bytes.data(), bytes.size(),
                                       reinterpret_cast<const char*>(&fallback), 2, 1);
  std::u16string out(raw.size() / 2, u'\0');
  // The bytes are copied as they are, so the UTF-16LE output becomes the right char16_t values on
  // a little-endian host.
  std::memcpy(out.data(), raw.data(), out.size() * 2);
  return out;
}

std::string utf16ToGb18030(std::u16string_view text) {
  return iconvConvert("GB18030", "UTF-16LE", reinterpret_cast<const char*>(text.data()),
                      text.size() * 2, "?", 1, 2);
}

int32_t parseDecimal(std::u16string_view text) {
  return parseDecimalImpl(text);
}
int32_t parseDecimal(std::string_view text) {
  return parseDecimalImpl(text);
}

std::u16string decimalText(int64_t value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

namespace {
template <typename Char>
Char lowerAscii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
bool equalIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}
}  // namespace

char16_t asciiLower(char16_t c) {
  return lowerAscii(c);
}
char asciiLower(char c) {
  return lowerAscii(c);
}

bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
  return equalIgnoringAsciiCase(a, b);
}
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  return equalIgnoringAsciiCase(a, b);
}

// The result is a view into the caller's text, which must outlive it.
std::u16string_view trimBlanks(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

}  // namespace qk5
