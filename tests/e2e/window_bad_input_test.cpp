// The window against damaged input, end to end: a skins folder, profile or
// macro file with one defect each. Every start ends in a defined way: the
// window shows (and SIGTERM then ends it cleanly, the host-exit report last)
// or the program ends with its message and exit code, never by a signal and
// never stuck. Message boxes on the way are answered with Return.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>

#include "core/macro/macro_file.h"
#include "core/macro/macro_record.h"
#include "core/macro/macro_store.h"
#include "window_fixture.h"

namespace qk5 {
namespace {

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void truncateTo(const fs::path& file, std::uintmax_t size) {
  fs::resize_file(file, size);
}

// A 24-bit BMP of one colour. The picture loader goes by the content, so it
// stands in for a JPEG under a .jpg name.
void writeBmp(const fs::path& file, int width, int height, uint8_t grey) {
  const int row = (width * 3 + 3) / 4 * 4;
  const uint32_t pixels = static_cast<uint32_t>(row * height);
  std::string bmp(54 + pixels, static_cast<char>(grey));
  auto put = [&bmp](std::size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put(2, 54 + pixels, 4);
  put(6, 0, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(30, 0, 4);
  put(34, pixels, 4);
  put(38, 2835, 4);
  put(42, 2835, 4);
  put(46, 0, 4);
  put(50, 0, 4);
  writeAll(file, bmp);
}

// Every element of a layout file moved outside the window: far right and
// below, far left and above, and next to the 32-bit limit with a size that
// would overflow it; one with a negative size.
void moveElementsOutside(const fs::path& file) {
  const std::regex entry(R"(^(\d+=[^,\r\n]*),(-?\d+),(-?\d+),(-?\d+),(-?\d+),)");
  std::string out;
  std::istringstream lines(readAll(file));
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) {
      static const char* const kPlaces[] = {"5000,4000,60,20", "-3000,-2000,60,20",
                                            "2147483000,2147483000,2147483000,2147483000",
                                            "10,10,-500,-500"};
      line = m[1].str() + "," + kPlaces[n++ % 4] + "," + m.suffix().str();
    }
    out += line + "\n";
  }
  writeAll(file, out);
}

// Every key of the profile file with a value outside its range.
std::string outOfRangeConfig() {
  std::string text = "[Init]\r\nCurConfig=7\r\nVER_SEL=99999999999\r\n";
  const char* const values[] = {"-1", "4294967296", "300", "abc"};
  for (int profile = 1; profile <= 3; ++profile) {
    const std::string v = values[profile % 4];
    const std::string w = values[(profile + 1) % 4];
    text += "\r\n[Config" + std::to_string(profile) + "]\r\n";
    for (int k = 0; k < 6; ++k) text += "K" + std::to_string(k) + "=" + (k % 2 ? v : w) + "\r\n";
    for (const char* key : {"DPI_LEVEL", "WHEEL_STATUS", "MACRO_MODE2", "LED_STATUS", "DPI_SPEED",
                            "WHEEL_SPEED", "USB_SPEED", "FIRE_TIME"})
      text += std::string(key) + "=" + v + "\r\n";
    for (int level = 0; level < 4; ++level) {
      text += "DPI_SET" + std::to_string(level) + "=" + w + "\r\n";
      text += "DPI_SET_EN" + std::to_string(level) + "=" + v + "\r\n";
    }
  }
  return text;
}

// A user macro file of `count` macros named `name`, each with a few steps.
void writeMacros(const fs::path& file, int count, std::u16string_view name) {
  MacroSet set;
  set.count = static_cast<int16_t>(count);
  for (int i = 0; i < count; ++i) {
    MacroRecord& r = set.at(static_cast<std::size_t>(i));
    setName(r, name);
    r.repeatMode = static_cast<uint8_t>(i % 3);
    r.repeatCount = 3;
    r.stepCount = 2;
    setStep(r, 0, MacroStep{4, kStepPress, 10});
    setStep(r, 1, MacroStep{4, kStepRelease, 10});
  }
  ASSERT_TRUE(writeMacroSet(file, set));
}

enum class Outcome { Shows, Ends };

struct BadInputCase {
  const char* name;
  std::function<void(const fs::path& dir)> damage;  // on the program folder
  Outcome outcome;
  int exitCode = 0;       // when it ends
  const char* message{};  // on the error output, when it ends
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
  *os << c.name;
}

const fs::path kSkins = "skins";

const BadInputCase kCases[] = {
    {"MissingPictures",
     [](const fs::path& d) {
       fs::remove(d / kSkins / "main_over.jpg");
       fs::remove(d / kSkins / "color_over_blue.jpg");
       fs::remove(d / kSkins / "advanced_normal.jpg");
     },
     Outcome::Shows},
    {"PicturesOfTheWrongSize",
     [](const fs::path& d) {
       fs::copy_file(d / kSkins / "menu_normal.jpg", d / kSkins / "main_normal.jpg",
                     fs::copy_options::overwrite_existing);
       fs::copy_file(d / kSkins / "main_normal.jpg", d / kSkins / "main_down.jpg",
                     fs::copy_options::overwrite_existing);
       writeBmp(d / kSkins / "color_normal_pink.jpg", 2000, 1500, 0x80);
     },
     Outcome::Shows},
    {"TruncatedJpegs",
     [](const fs::path& d) {
       truncateTo(d / kSkins / "main_normal.jpg",
                  fs::file_size(d / kSkins / "main_normal.jpg") / 3);
       truncateTo(d / kSkins / "main_over.jpg", 100);
       truncateTo(d / kSkins / "color_normal_pink.jpg", 0);
     },
     Outcome::Shows},
    // A mask that keeps no pixel would leave no window to click: refused.
    {"AllWhiteMask",
     [](const fs::path& d) { writeBmp(d / kSkins / "main_mask.jpg", 800, 600, 0xff); },
     Outcome::Ends, 1, "leaves nothing of the window"},
    {"TruncatedMask", [](const fs::path& d) { truncateTo(d / kSkins / "main_mask.jpg", 40); },
     Outcome::Ends, 1, "cannot be read as a picture"},
    {"ElementsOutsideTheWindow",
     [](const fs::path& d) {
       for (const char* f :
            {"skin_main_en.ini", "skin_color_en.ini", "skin_advance_en.ini", "LBWarning_en.ini"})
         moveElementsOutside(d / kSkins / "INI_EN" / f);
     },
     Outcome::Shows},
    {"OutOfRangeProfileValues",
     [](const fs::path& d) { writeAll(d / "config.ini", outOfRangeConfig()); }, Outcome::Shows},
    {"TwelveMacrosWithNineteenUnitNames",
     [](const fs::path& d) {
       writeMacros(d / "Macro_EN.dat", kMaxUserMacros, u"ABCDEFGHIJKLMNOPQRS");
     },
     Outcome::Shows},
    {"MacroNameNoFontHas",
     [](const fs::path& d) {
       // Private use, a non-character, a lone surrogate and an unassigned
       // code point.
       const char16_t name[] = {0xE000, 0xFFFF, 0xD800, 0x0378, u'x', 0xDFFF, 0};
       writeMacros(d / "Macro_EN.dat", 2, name);
     },
     Outcome::Shows},
    // Zeros from a settings file that cannot be read would turn every button
    // off: nothing is sent.
    {"SettingsFileIsAFolder",
     [](const fs::path& d) {
       fs::remove(d / "config.ini");
       fs::create_directory(d / "config.ini");
     },
     Outcome::Ends, 2, "is a folder"},
    {"MissingLayoutFile",
     [](const fs::path& d) { fs::remove(d / kSkins / "INI_EN" / "skin_color_en.ini"); },
     Outcome::Ends, 2, "找不到配置文件"},
};

class WindowBadInput : public WindowE2e, public testing::WithParamInterface<BadInputCase> {
 protected:
  void SetUp() override {
    WindowE2e::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A skins folder of its own to damage.
    fs::remove(dir_ / "skins");
    fs::copy(fs::path(kBin) / "skins", dir_ / "skins", fs::copy_options::recursive);
  }

  // Every page shown and the pointer across the window, pressed here and
  // there, so each picture and element is painted and hit-tested.
  void exercise(const Geometry& w) {
    for (std::size_t tab : {el::main::kAdvancedTab, el::main::kColorTab, el::main::kMainTab}) {
      const SkinElement& e = layout_.mainElements[tab];
      clickAt(w.x + e.x + e.width / 2, w.y + e.y + e.height / 2);
      for (int gy = 1; gy < 4; ++gy)
        for (int gx = 1; gx < 4; ++gx) pointAt(w.x + w.width * gx / 4, w.y + w.height * gy / 4);
    }
  }
};

TEST_P(WindowBadInput, ShowsTheWindowOrEndsWithItsMessage) {
  const BadInputCase& c = GetParam();
  c.damage(dir_);
  startWindow();
  int boxes = 0;
  ASSERT_TRUE(showsOrEnds(boxes)) << "neither shown nor ended within 30 s\n" << window_->err();

  if (c.outcome == Outcome::Ends) {
    const std::optional<int> code = window_->wait(10s);
    ASSERT_TRUE(code) << window_->err();
    EXPECT_EQ(*code, c.exitCode) << window_->err();
    EXPECT_GE(boxes, 1);
    EXPECT_NE(window_->err().find(c.message), std::string::npos) << window_->err();
    return;
  }

  ASSERT_FALSE(window_->wait(0ms)) << "ended instead of showing the window\n" << window_->err();
  auto id = findWindow(kMainTitle);
  ASSERT_TRUE(id) << window_->err();
  ASSERT_TRUE(waitReports(14)) << window_->err();
  exercise(geometry(*id));
  ASSERT_FALSE(window_->wait(200ms)) << window_->err();
  window_->signal(SIGTERM);
  EXPECT_EQ(window_->wait(10s), std::optional<int>(0)) << window_->err();
  const auto sent = bytesOf(features());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), kHostExit);
}

INSTANTIATE_TEST_SUITE_P(Defects, WindowBadInput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BadInputCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qk5
