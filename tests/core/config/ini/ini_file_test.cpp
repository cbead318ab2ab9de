/*
 * Exercises the INI layer at three depths: the number parser alone, IniDocument parsed from bytes
 * in memory, and ini::readString and ini::writeString on real files. The file tests share a
 * fixture that puts raw bytes into a temporary folder. After a write they compare the whole file,
 * so a changed line ending, blank or encoding shows up as well as a wrong value. Where a write
 * must fail, the comparison is with the content from before it.
 */
#include "core/config/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/base/text.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    return folder_.write(name, bytes);
  }
  static std::string slurp(const fs::path& p) { return test::TempFolder::read(p); }
  // Builds the bytes by shifting, low byte first, so the result does not depend on the host's byte
  // order: 中 (U+4E2D) becomes 2D 4E. The mark, if asked for, is FF FE.
  static std::string utf16le(std::u16string_view text, bool bom) {
    std::string out = bom ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : text) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  }

  test::TempFolder folder_;
  // Initialised from folder_, so it has to stay declared after it: members are initialised in
  // declaration order.
  const fs::path& dir_ = folder_.path();
};

// Leading blanks and one sign are accepted, then digits up to the first other character. "- 5"
// gives 0 because the blank after the sign ends the number before any digit. Values out of range
// stick at the nearest limit instead of wrapping: 2147483648, one past INT32_MAX, gives INT32_MAX.
TEST(ParseDecimal, ConvertsLikeTheCRuntime) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"  42", 42},
      {"\t7", 7},
      {"-7", -7},
      {"+3x", 3},
      {"12ab34", 12},
      {"- 5", 0},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDecimal(std::string_view(c.text)), c.expected) << '"' << c.text << '"';
    // The UTF-16 overload must agree with the 8-bit one on every text.
    EXPECT_EQ(parseDecimal(utf8ToUtf16(c.text)), c.expected) << '"' << c.text << '"';
  }
}

// "Second" is absent from the first [Init] but present in later sections, so a lookup that ran on
// past the end of its section would return 1 instead of nothing.
TEST(IniRead, FollowsThePrivateProfileRules) {
  const IniDocument doc = IniDocument::parse(
      "top=outside any section\r\n"
      "[Init]\r\n"
      "  CurConfig  =   3   \r\n"
      "curconfig=9\r\n"
      "Quoted=\"  padded  \"\r\n"
      "Single='x'\r\n"
      "Unmatched=\"abc\r\n"
      "Empty=\r\n"
      "Eq=a=b\r\n"
      "[ init ]\r\n"
      "Second=1\r\n"
      "[Other]\r\n"
      "Second=2\r\n");
  // `buffer` is a size in UTF-16 code units that includes room for a terminator; 260 is large
  // enough to cut none of these values. An empty value, a missing key and a missing section all
  // read as an empty string, so the result alone cannot tell them apart.
  struct Case {
    const char16_t* section;
    const char16_t* key;
    std::size_t buffer;
    const char16_t* expected;
  } cases[] = {
      {u"Init", u"CurConfig", 260, u"3"},        // blanks around key and value dropped
      {u"INIT", u"CURCONFIG", 260, u"3"},        // case-insensitive, first key wins
      {u"Init", u"Quoted", 260, u"  padded  "},  // matching quotes dropped, inner blanks kept
      {u"Init", u"Single", 260, u"x"},
      {u"Init", u"Unmatched", 260, u"\"abc"},
      {u"Init", u"Empty", 260, u""},
      {u"Init", u"Eq", 260, u"a=b"},   // first '=' splits
      {u"Init", u"Second", 260, u""},  // only the first matching section is read
      {u"Other", u"Second", 260, u"2"},
      {u"Init", u"Missing", 260, u""},
      {u"Nowhere", u"CurConfig", 260, u""},
      {u"Init", u"top", 260, u""},  // keys before any section belong to none
      {u"Init", u"Eq", 3, u"a="},   // buffer of N keeps N - 1
      {u"Init", u"Eq", 1, u""},
      {u"Init", u"Eq", 0, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.get(c.section, c.key, c.buffer), c.expected)
        << utf16ToUtf8(c.section) << "/" << utf16ToUtf8(c.key);
  }
}

TEST(IniRead, BufferCountsUtf16CodeUnits) {
  // The value is 5 code units long: one for each Chinese character, two for the emoji and one for
  // x. A buffer of 5 keeps 4 and drops only the x; a buffer of 4 keeps 3 and ends in half of the
  // emoji's pair.
  const IniDocument doc = IniDocument::parse("[S]\nk=\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80x\n");
  EXPECT_EQ(doc.get(u"S", u"k", 3), u"中文");
  EXPECT_EQ(doc.get(u"S", u"k", 5), u"中文\U0001F600");
  EXPECT_EQ(doc.get(u"S", u"k", 4).size(), 3u);  // a pair may be cut, as the platform does
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndFirstWriteCreatesItWithCrlf) {
  const fs::path p = dir_ / "config.ini";
  EXPECT_EQ(ini::readString(p, u"Init", u"CurConfig", 5), u"");
  ASSERT_TRUE(ini::writeString(p, u"Init", u"CurConfig", u"2"));
  EXPECT_EQ(slurp(p), "[Init]\r\nCurConfig=2\r\n");
}

TEST_F(IniFileTest, WritesKeepEveryOtherLineByteForByte) {
  const std::string original =
      "; hand-edited comment  \r\n"
      "[Init]\r\n"
      "CurConfig = 1   \r\n"
      "VER_SEL=1\r\n"
      "\r\n"
      "\r\n"
      "[Config1]\n"  // a line with a bare LF stays bare
      "K0=1\r\n"
      "   \t\r\n"
      "[Config2]\r\n"
      "K0=5";  // no newline at the end
  const fs::path p = write("config.ini", original);

  // The key keeps the spelling it has in the file, while the blanks around '=' and after the old
  // value go.
  ASSERT_TRUE(ini::writeString(p, u"init", u"curconfig", u"4"));  // replaced in place
  // Goes above the two blank lines, which therefore still separate the sections.
  ASSERT_TRUE(ini::writeString(p, u"Init", u"NewKey", u"x"));     // after the last non-blank line
  ASSERT_TRUE(ini::writeString(p, u"Config1", u"K1", u"2"));
  // Without a line ending added to "K0=5" first, the new key would run into it as "K0=5K1=6".
  ASSERT_TRUE(ini::writeString(p, u"Config2", u"K1", u"6"));  // terminates the last line
  ASSERT_TRUE(ini::writeString(p, u"Config3", u"K0", u"1"));  // new section at the end
  EXPECT_EQ(slurp(p),
            "; hand-edited comment  \r\n"
            "[Init]\r\n"
            "CurConfig=4\r\n"
            "VER_SEL=1\r\n"
            "NewKey=x\r\n"
            "\r\n"
            "\r\n"
            "[Config1]\n"
            "K0=1\r\n"
            "K1=2\r\n"
            "   \t\r\n"
            "[Config2]\r\n"
            "K0=5\r\n"
            "K1=6\r\n"
            "[Config3]\r\n"
            "K0=1\r\n");
}

// New lines take their ending from the file: LF here, where no line has CRLF, but CRLF in the
// mixed file of the previous test.
TEST_F(IniFileTest, LfOnlyFilesStayLfOnly) {
  const fs::path p = write("a.ini", "[A]\nx=1\n");
  ASSERT_TRUE(ini::writeString(p, u"B", u"y", u"2"));
  EXPECT_EQ(slurp(p), "[A]\nx=1\n[B]\ny=2\n");
}

TEST_F(IniFileTest, EncodingsAreDetectedAndKept) {
  // Five encodings of the same text. The GBK bytes are not valid UTF-8, which is what tells them
  // apart; the last case has no mark, so UTF-16 must be recognised from the content.
  struct Case {
    const char* name;
    std::string bytes;
    std::string expectedAfterWrite;
  } cases[] = {
      {"utf8", "[S]\r\nname=\xE4\xB8\xAD\xE6\x96\x87\r\n",
       "[S]\r\nname=\xE4\xB8\xAD\xE6\x96\x87\r\nk=1\r\n"},
      {"utf8bom", "\xEF\xBB\xBF[S]\r\nname=\xE4\xB8\xAD\xE6\x96\x87\r\n",
       "\xEF\xBB\xBF[S]\r\nname=\xE4\xB8\xAD\xE6\x96\x87\r\nk=1\r\n"},
      {"gbk", "[S]\r\nname=\xD6\xD0\xCE\xC4\r\n", "[S]\r\nname=\xD6\xD0\xCE\xC4\r\nk=1\r\n"},
      {"utf16bom", utf16le(u"[S]\r\nname=中文\r\n", true),
       utf16le(u"[S]\r\nname=中文\r\nk=1\r\n", true)},
      {"utf16", utf16le(u"[S]\r\nname=中文\r\n", false),
       utf16le(u"[S]\r\nname=中文\r\nk=1\r\n", false)},
  };
  for (const Case& c : cases) {
    const fs::path p = write(std::string(c.name) + ".ini", c.bytes);
    // The same text from each file proves the decoding; the byte comparison after the write proves
    // that the name was encoded back as it was, mark included.
    EXPECT_EQ(ini::readString(p, u"S", u"name", 260), u"中文") << c.name;
    ASSERT_TRUE(ini::writeString(p, u"S", u"k", u"1")) << c.name;
    EXPECT_EQ(slurp(p), c.expectedAfterWrite) << c.name;
  }
}

TEST_F(IniFileTest, ChineseValueWrittenIntoGbkFileIsEncodedAsGbk) {
  const fs::path p = write("gbk.ini", "[S]\r\nname=\xD6\xD0\r\n");
  ASSERT_TRUE(ini::writeString(p, u"S", u"name", u"文"));
  // D6 D0 is 中 and CE C4 is 文 in GBK. In UTF-8 the new value would be three bytes, leaving a file
  // in another encoding than it was read in.
  EXPECT_EQ(slurp(p), "[S]\r\nname=\xCE\xC4\r\n");
}

TEST_F(IniFileTest, GarbageAndTruncatedFilesReadWithoutHarm) {
  std::string garbage;
  // 131 is odd, so each run of 256 steps yields every byte value once, NUL and control characters
  // included, and the sequence is the same on each run.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  // The UTF-16 fragments hold NUL bytes or stop halfway through a code unit, so their lengths are
  // given explicitly; the stray last byte must survive too.
  const std::string cases[] = {"",
                               garbage,
                               "[Init",
                               "[Init]\r\nCurConf",
                               "[Init]\r\nCurConfig=12",
                               std::string("\xFF\xFE[\0", 4),
                               std::string("\xFF\xFE[", 3),
                               std::string(1, '\0'),
                               "=\r\n=\r\n[]\r\n=x\r\n"};
  for (const std::string& bytes : cases) {
    const IniDocument doc = IniDocument::parse(bytes);
    (void)doc.get(u"Init", u"CurConfig", 5);
    EXPECT_EQ(doc.serialize(), bytes) << "an untouched file must serialize to itself";
  }
  EXPECT_EQ(IniDocument::parse("[Init]\r\nCurConfig=12").get(u"Init", u"CurConfig", 5), u"12");
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileIntact) {
  const std::string original = "[Init]\r\nCurConfig=1\r\n";
  const fs::path p = write("config.ini", original);

  // A write into a folder that does not exist fails and reports it.
  EXPECT_FALSE(ini::writeString(dir_ / "no" / "such" / "config.ini", u"Init", u"K", u"1"));

  // A full disk: the file-size limit makes every write past it fail, as ENOSPC would.
  std::string big(64 * 1024, 'x');
  // Only the soft limit is lowered, so the old value can be set again without privileges.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process; ignored, the write returns an error that the
  // code can report.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, so that the limit and the signal handler are back in
  // place before the checks run.
  const bool written = static_cast<bool>(ini::writeString(p, u"Init", u"Big", utf8ToUtf16(big)));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(slurp(p), original);
  // The lock file stays by design (see ini::FileLock); nothing else may.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_TRUE(entry.path().filename() == "config.ini" ||
                entry.path().filename() == ".config.ini.lock")
        << "temporary file left behind: " << entry.path().filename();
}

// Also for root, who passes every permission check: a file without any write
// permission was made so on purpose.
TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
  const fs::path p = write("config.ini", "[Init]\r\n");
  ::chmod(p.c_str(), 0444);
  const Result written = ini::writeString(p, u"Init", u"K", u"1");
  EXPECT_FALSE(written);
  // Root gets past the permission check, so for root the refusal has to come from the mode bits
  // and carries its own message; other users get the system's reason.
  EXPECT_NE(
      written.message().find(::geteuid() == 0 ? "read-only (mode 0444)" : "Permission denied"),
      std::string::npos)
      << written.message();
  EXPECT_EQ(slurp(p), "[Init]\r\n");
}

TEST_F(IniFileTest, UnreadableFileIsNeverReplacedByAnEmptyDocument) {
  // A folder in place of the file stands for any file that cannot be read,
  // also for root; a write must not replace what it could not see.
  const fs::path p = dir_ / "config.ini";
  // The inner folder makes the outer one non-empty, and its survival shows that nothing was
  // removed to make way for a file.
  fs::create_directories(p / "inside");
  EXPECT_FALSE(ini::writeString(p, u"Init", u"K", u"1"));
  EXPECT_TRUE(fs::is_directory(p / "inside"));
  // Mode 0200 allows writing but not reading, so the refusal must come from the failed read. Root
  // could read the file anyway, hence the condition.
  if (::geteuid() != 0) {
    const fs::path q = write("locked.ini", "[Init]\r\nCurConfig=3\r\n");
    ::chmod(q.c_str(), 0200);
    EXPECT_FALSE(ini::writeString(q, u"Init", u"K", u"1"));
    ::chmod(q.c_str(), 0600);
    EXPECT_EQ(slurp(q), "[Init]\r\nCurConfig=3\r\n");
  }
}

TEST_F(IniFileTest, WriteKeepsPermissionsAndFollowsLinks) {
  const fs::path p = write("config.ini", "[Init]\r\n");
  // A mode that a new file would not get under the common umask 022 (0644), so a replacement that
  // forgot to copy the mode is noticed.
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(ini::writeString(p, u"Init", u"K", u"1"));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const fs::path link = dir_ / "link.ini";
  fs::create_symlink(p, link);
  // The target must be updated, not the link: replacing the link itself would turn it into a
  // regular file and leave L out of config.ini.
  ASSERT_TRUE(ini::writeString(link, u"Init", u"L", u"2"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(p), "[Init]\r\nK=1\r\nL=2\r\n");
}

TEST_F(IniFileTest, ConcurrentWritersLoseNoUpdate) {
  const fs::path p = dir_ / "config.ini";
  // Each write reads the whole file, changes one key and stores everything again, so two
  // overlapping writes must exclude each other. The file does not exist at first, so its creation
  // is contended too.
  auto writer = [&](const char16_t* key) {
    for (int i = 0; i < 100; ++i) (void)ini::writeString(p, u"Config1", key, decimalText(i));
  };
  std::thread a(writer, u"DPI_LEVEL");
  std::thread b(writer, u"USB_SPEED");
  a.join();
  b.join();
  // 99 is the last value of each thread. It would be missing if the other thread had stored a
  // document read before that write.
  EXPECT_EQ(ini::readString(p, u"Config1", u"DPI_LEVEL", 5), u"99");
  EXPECT_EQ(ini::readString(p, u"Config1", u"USB_SPEED", 5), u"99");
}

}  // namespace
}  // namespace qk5
