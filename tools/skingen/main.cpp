// skingen: writes the shipped skin (pictures and layout files) and the other
// shipped data files from one description, checks that a data folder matches
// what it would write, and draws a contact sheet of the skin. The core's names
// of the skin's elements come from the same description through skin-elements
// (elements_main.cpp) at build time.
//
//   skingen --out DATA_DIR                 write everything into DATA_DIR
//   skingen --verify DATA_DIR              exit 1 unless DATA_DIR holds exactly what --out writes
//   skingen --contact-sheet FILE.png       draw every picture with its labels in both languages
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data_files.h"
#include "skin_description.h"
#include "skin_painter.h"

namespace fs = std::filesystem;
using namespace skingen;

namespace {

// Masks are saved at 100, the top of the JPEG quality scale, all other pictures at 95.
constexpr int kJpegQuality = 95;
constexpr int kMaskQuality = 100;

// The painter is a plain function pointer without parameters, so the small functions below each
// bind one page or menu, state and colour.
struct Picture {
  const char* name;
  QImage (*paint)();
  int quality;
};

QImage mainNormal() {
  return paintPage(Page::Main, State::Normal);
}
QImage mainOver() {
  return paintPage(Page::Main, State::Over);
}
QImage mainDown() {
  return paintPage(Page::Main, State::Down);
}
QImage advancedNormal() {
  return paintPage(Page::Advanced, State::Normal);
}
QImage advancedOver() {
  return paintPage(Page::Advanced, State::Over);
}
QImage advancedDown() {
  return paintPage(Page::Advanced, State::Down);
}
// The five colour page pictures differ in light colour as well as in state; the colour is the
// level colour passed as the last argument.
QImage colorPink() {
  return paintPage(Page::Color, State::Normal, levelColor(1));
}
QImage colorRed() {
  return paintPage(Page::Color, State::Over, levelColor(2));
}
QImage colorPurple() {
  return paintPage(Page::Color, State::Down, levelColor(3));
}
// Painted in the Normal state, although it is listed as color_over_blue.jpg.
QImage colorBlue() {
  return paintPage(Page::Color, State::Normal, levelColor(0));
}
// Passes no colour, so paintPage uses its default.
QImage colorGray() {
  return paintPage(Page::Color, State::Normal);
}
QImage menuNormal() {
  return paintMenu(kMenuRows, true, State::Normal);
}
QImage menuOver() {
  return paintMenu(kMenuRows, true, State::Over);
}
QImage menuDown() {
  return paintMenu(kMenuRows, true, State::Down);
}
QImage submenuNormal() {
  return paintMenu(kSubmenuRows, false, State::Normal);
}
QImage submenuOver() {
  return paintMenu(kSubmenuRows, false, State::Over);
}
QImage submenuDown() {
  return paintMenu(kSubmenuRows, false, State::Down);
}
// Takes the image by value: the fill changes this copy and keeps its size, so a menu mask is a
// black rectangle exactly as large as its menu.
QImage blackOf(QImage image) {
  image.fill(Qt::black);
  return image;
}
QImage menuMaskBlack() {
  return blackOf(menuNormal());
}
QImage submenuMaskBlack() {
  return blackOf(submenuNormal());
}
QImage warningNormal() {
  return paintWarning(State::Normal);
}
QImage warningOver() {
  return paintWarning(State::Over);
}

// The one list behind --out, --verify and the contact sheet: a picture added here is written,
// compared and, if it is as wide as the window, shown. The names are the file names under skins,
// and the order is that of the thumbnails.
const std::vector<Picture>& pictures() {
  static const std::vector<Picture> list = {
      {"main_mask.jpg", paintMainMask, kMaskQuality},
      {"main_normal.jpg", mainNormal, kJpegQuality},
      {"main_over.jpg", mainOver, kJpegQuality},
      {"main_down.jpg", mainDown, kJpegQuality},
      {"advanced_normal.jpg", advancedNormal, kJpegQuality},
      {"advanced_over.jpg", advancedOver, kJpegQuality},
      {"advanced_down.jpg", advancedDown, kJpegQuality},
      {"color_normal_pink.jpg", colorPink, kJpegQuality},
      {"color_over_red.jpg", colorRed, kJpegQuality},
      {"color_down_purple.jpg", colorPurple, kJpegQuality},
      {"color_over_blue.jpg", colorBlue, kJpegQuality},
      {"color_normal_gray.jpg", colorGray, kJpegQuality},
      {"menu_mask.jpg", menuMaskBlack, kMaskQuality},
      {"menu_normal.jpg", menuNormal, kJpegQuality},
      {"menu_over.jpg", menuOver, kJpegQuality},
      {"menu_down.jpg", menuDown, kJpegQuality},
      {"advanced menu_mask.jpg", submenuMaskBlack, kMaskQuality},
      {"advanced menu_normal.jpg", submenuNormal, kJpegQuality},
      {"advanced menu_over.jpg", submenuOver, kJpegQuality},
      {"advanced menu_down.jpg", submenuDown, kJpegQuality},
      {"warning_mask.jpg", paintWarningMask, kMaskQuality},
      {"warning_normal.jpg", warningNormal, kJpegQuality},
      {"warning_over.jpg", warningOver, kJpegQuality},
  };
  return list;
}

// Goes on after a failed picture so that one run reports every picture it cannot write; the result
// is false if anything failed.
bool generate(const fs::path& dataDir) {
  std::error_code ec;
  // The error is not looked at here, since without the folder the saves below fail and are
  // reported.
  fs::create_directories(dataDir / "skins", ec);
  bool ok = true;
  for (const Picture& p : pictures()) {
    if (!p.paint().save(QString::fromStdString((dataDir / "skins" / p.name).string()), "JPG",
                        p.quality)) {
      std::fprintf(stderr, "skingen: cannot write %s\n", p.name);
      ok = false;
    }
  }
  // With &= both writers run even when something failed before; && would skip them.
  ok &= writeLayoutFiles(dataDir);
  ok &= writeDataFiles(dataDir);
  return ok;
}

// A file that cannot be opened gives an empty string.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decoded pictures may differ slightly between JPEG library builds; anything
// beyond a few faint pixels means the committed picture is stale.
bool samePicture(const fs::path& a, const fs::path& b, std::string& why) {
  // RGB32 gives one 32-bit QRgb per pixel, which the scan line casts below rely on. An image that
  // failed to load stays null through the conversion.
  const QImage x = QImage(QString::fromStdString(a.string())).convertToFormat(QImage::Format_RGB32);
  const QImage y = QImage(QString::fromStdString(b.string())).convertToFormat(QImage::Format_RGB32);
  if (x.isNull() || y.isNull()) {
    why = "cannot decode";
    return false;
  }
  if (x.size() != y.size()) {
    why = "size differs";
    return false;
  }
  long differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      // The distance of two pixels is the largest difference in one channel, not the sum:
      // differences of 10, 30 and 5 give 30.
      const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])),
                              std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col]))});
      // A difference of 24 still passes, 25 counts.
      if (d > 24) ++differing;
    }
  }
  // One pixel in 500 may differ: an 800 by 600 picture has 480000 pixels, so 960 are accepted and
  // 961 are not. In a picture of fewer than 500 pixels none may.
  const long allowed = static_cast<long>(x.width()) * x.height() / 500;
  if (differing > allowed) {
    why = std::to_string(differing) + " pixels differ";
    return false;
  }
  return true;
}

// Generates everything into a temporary folder and compares each file with its counterpart in
// dataDir. Returns 0 when they match, 1 when something differs and 2 when there is no temporary
// folder.
int verify(const fs::path& dataDir) {
  // An array, not a pointer to a literal, because mkdtemp writes the final name into it; tmp then
  // points into this array.
  char pattern[] = "/tmp/skingen-XXXXXX";
  const char* tmp = mkdtemp(pattern);
  if (tmp == nullptr) return 2;
  const fs::path out = tmp;
  int problems = 0;
  // A failed generation counts as a problem by itself, so the result cannot be a match, but the
  // files that were written are still compared.
  if (!generate(out)) ++problems;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(out, ec)) {
    if (!entry.is_regular_file()) continue;
    // The macro file writer leaves its hidden lock file beside each file; it is
    // no data.
    const std::string file = entry.path().filename().string();
    if (file.starts_with('.') && file.ends_with(".lock")) continue;
    // The path below the temporary folder is looked up below dataDir, so skins/main_over.jpg is
    // compared with the file of that name there.
    const fs::path rel = fs::relative(entry.path(), out);
    const fs::path committed = dataDir / rel;
    std::string why;
    if (!fs::exists(committed)) {
      why = "missing";
    } else if (rel.extension() == ".jpg") {
      // Pictures are compared decoded and with tolerance, all other files byte by byte. A match
      // continues with the next file; whatever gets past this chain is reported with its reason.
      if (samePicture(entry.path(), committed, why)) continue;
    } else if (readAll(entry.path()) == readAll(committed)) {
      continue;
    } else {
      why = "content differs";
    }
    std::fprintf(stderr, "skingen: %s: %s\n", committed.c_str(), why.c_str());
    ++problems;
  }
  // Removed before the result is decided, so both outcomes leave no folder behind.
  fs::remove_all(out, ec);
  if (problems > 0) {
    std::fprintf(stderr, "skingen: %d file(s) differ; run skingen --out %s\n", problems,
                 dataDir.c_str());
    return 1;
  }
  std::printf("skingen: %s matches the skin description\n", dataDir.c_str());
  return 0;
}

// ---- Contact sheet: the pictures composed roughly as the program paints them.

QFont languageFont(bool english) {
  QFont f;
  if (english) {
    f.setFamilies({"Consolas", "DejaVu Sans Mono", "Liberation Mono"});
    f.setPixelSize(13);
  } else {
    f.setFamilies({"SimSun", "Noto Serif CJK SC", "AR PL UMing CN"});
    f.setPixelSize(13);
  }
  return f;
}

// An element at x 10 with width 100 and a text 40 wide gives 10 + 30 = 40. A wider text sticks out
// on both sides. drawText expects the baseline, hence the added ascent.
void centred(QPainter& p, const Element& e, const QString& text, QColor color) {
  const QFontMetrics m(p.font());
  const int x = e.x + (e.width - m.horizontalAdvance(text)) / 2;
  const int y = e.y + (e.height - m.height()) / 2;
  p.setPen(color);
  p.drawText(x, y + m.ascent(), text);
}

QString label(const Element& e, bool english) {
  return QString::fromStdString(english ? e.english : e.chinese);
}

// Source and target use the same rectangle, so the source must be a picture of the same page, at
// the same scale.
void copyElement(QPainter& p, const Element& e, const QImage& from) {
  p.drawImage(QPoint(e.x, e.y), from, QRect(e.x, e.y, e.width, e.height));
}

// A page as it shows with the default settings, profile 1 and the page's tab.
QImage composePage(Page page, bool english) {
  const SkinDescription& d = description();
  QImage canvas = paintPage(page, State::Normal, levelColor(1));
  const QImage down = paintPage(page, State::Down, levelColor(3));
  QPainter p(&canvas);
  // Indices into the main list: 9 to 11 are the tabs of the three pages, 17 and 18 the Chinese and
  // English choice. The main list serves for every page because it holds the shared header.
  const int tab = page == Page::Main ? 9 : page == Page::Advanced ? 10 : 11;
  for (std::size_t i : {indexIn(kProfileButtons, 0), static_cast<std::size_t>(tab),
                        static_cast<std::size_t>(english ? 18 : 17)})
    copyElement(p, d.main[i], down);
  p.setFont(languageFont(english));
  if (page == Page::Main) {
    const int steps[kDpiLevelCount] = {4, 6, 8, 10};
    copyElement(p, d.main[indexIn(kLevelSelectors, 0)], down);
    for (int level = 0; level < kDpiLevelCount; ++level) {
      // The bound is included, so level 0 with step 4 fills five cells and level 3 with step 10
      // fills eleven.
      for (int s = 0; s <= steps[level]; ++s) {
        const Element& c = d.main[indexIn(kDpiCells, level, s)];
        // Leaves one pixel free at the left, right and top, while the fill reaches the bottom edge
        // of the cell.
        p.fillRect(c.x + 1, c.y + 1, c.width - 2, c.height - 1, levelColor(level));
      }
      copyElement(p, d.main[indexIn(kLevelSwitches, level)], down);
    }
    copyElement(p, d.main[41], down);
    const int functions[kButtonCount] = {1, 2, 3, 5, 4, 6};
    // Labels are drawn for the first 54 main elements only.
    for (int k = 0; k < 54; ++k) {
      const Element& e = d.main[static_cast<std::size_t>(k)];
      if (e.group == &kButtonSlots) {
        const auto& names = english ? d.functionEnglish : d.functionChinese;
        // Slot i shows the function name at functions[i], so the fourth slot shows name 5 and the
        // fifth name 4.
        const QString text = QString::fromStdString(
            names[static_cast<std::size_t>(functions[k - kButtonSlots.first])]);
        const QFontMetrics m(p.font());
        p.setPen(Qt::white);
        // Slot texts start 5 pixels from the left edge; all other labels are centred.
        p.drawText(e.x + 5, e.y + (e.height - m.height()) / 2 + m.ascent(), text);
      } else {
        centred(p, e, label(e, english), Qt::white);
      }
    }
  } else {
    // The other pages take only the header labels from the main list; their own labels follow in
    // the blocks below.
    for (int k = 0; k < kHeader.count; ++k) {
      const Element& e = d.main[indexIn(kHeader, k)];
      centred(p, e, label(e, english), Qt::white);
    }
  }
  if (page == Page::Advanced) {
    for (std::size_t i : {indexIn(kPointerSpeedSteps, 5), indexIn(kWheelSpeedSteps, 2),
                          indexIn(kReportRateSteps, 2)})
      copyElement(p, d.advanced[i], down);
    const Element& slider = d.advanced[30];
    // Shows the slider at 50 of 300 by copying the left sixth from the pressed picture: a width of
    // 240 gives 40. Multiplying first matters, as 50 / 300 alone is 0 in integers.
    p.drawImage(QPoint(slider.x, slider.y), down,
                QRect(slider.x, slider.y, 50 * slider.width / 300, slider.height));
    for (std::size_t j = 0; j < d.advanced.size(); ++j) {
      QString text = label(d.advanced[j], english);
      // Elements 4 and 33 show a text chosen here in place of the label from the description.
      if (j == 4) text = english ? "Record" : "录制";
      if (j == 33) text = "50ms";
      centred(p, d.advanced[j], text, Qt::white);
    }
  }
  if (page == Page::Color) {
    copyElement(p, d.color[indexIn(kLedModeButtons, 0)], down);
    for (std::size_t j = 0; j < d.color.size(); ++j)
      centred(p, d.color[j], label(d.color[j], english), Qt::white);
  }
  return canvas;
}

QImage composeMenu(bool english, bool submenu) {
  const SkinDescription& d = description();
  QImage canvas = submenu ? submenuNormal() : menuNormal();
  const QImage over = submenu ? submenuOver() : menuOver();
  QPainter p(&canvas);
  p.setFont(languageFont(english));
  const auto& names = english ? d.functionEnglish : d.functionChinese;
  const int rows = submenu ? 6 : kMenuRows;
  const int hover = 3;
  // Rows count from 1, so row 3 starts at twice the row height; only this strip comes from the
  // over picture.
  p.drawImage(QPoint(0, (hover - 1) * kMenuRowHeight), over,
              QRect(0, (hover - 1) * kMenuRowHeight, kMenuRowWidth, kMenuRowHeight));
  for (int r = 1; r <= rows; ++r) {
    // A made-up element as wide as the menu, so that centred can place the row's text.
    Element band;
    band.y = (r - 1) * kMenuRowHeight;
    band.width = kMenuRowWidth;
    band.height = kMenuRowHeight;
    // Menu row r shows name r, submenu row r name 10 + r: submenu rows 1 to 6 show names 11 to 16.
    // Name 0 appears in neither.
    const std::string& text = names[static_cast<std::size_t>(submenu ? 10 + r : r)];
    centred(p, band, QString::fromStdString(text), r == hover ? QColor(255, 0, 0) : Qt::white);
  }
  return canvas;
}

QImage composeWarning(bool english) {
  const SkinDescription& d = description();
  QImage canvas = warningNormal();
  QPainter p(&canvas);
  // Element 0 is shown as if the pointer were over it.
  copyElement(p, d.warning[0], warningOver());
  p.setFont(languageFont(english));
  for (const Element& e : d.warning) centred(p, e, label(e, english), QColor(255, 0, 0));
  return canvas;
}

int contactSheet(const fs::path& file) {
  constexpr int kMargin = 24, kTitle = 30, kThumb = 4;
  const int fullWidth = 2 * 800 + 3 * kMargin;
  // The height is a generous start that is cut to the used part at the end; anything drawn below
  // 4000 would be lost.
  QImage sheet(fullWidth, 4000, QImage::Format_RGB32);
  sheet.fill(QColor(0x30, 0x30, 0x30));
  QPainter p(&sheet);
  QFont titleFont;
  titleFont.setPixelSize(16);
  titleFont.setBold(true);
  int y = kMargin;
  // Captures y by reference, so a title lands at the current height. It sets font and pen each
  // time because the captions change them.
  auto title = [&](int x, const QString& text) {
    p.setFont(titleFont);
    p.setPen(QColor(0xE0, 0xE0, 0xE0));
    p.drawText(x, y + 20, text);
  };
  const Page pages[3] = {Page::Main, Page::Advanced, Page::Color};
  const char* pageNames[3] = {"main page", "advanced page", "colour page"};
  for (int i = 0; i < 3; ++i) {
    title(kMargin,
          QString("%1, English (normal picture + pressed state + labels)").arg(pageNames[i]));
    title(2 * kMargin + 800, QString("%1, Chinese").arg(pageNames[i]));
    y += kTitle;
    p.drawImage(kMargin, y, composePage(pages[i], true));
    p.drawImage(2 * kMargin + 800, y, composePage(pages[i], false));
    y += 600 + kMargin;
  }
  // Every page picture, a quarter of its size.
  title(kMargin, "all page pictures (normal, over, down, and the colour page's light states)");
  y += kTitle;
  int x = kMargin;
  for (const Picture& pic : pictures()) {
    const QImage image = pic.paint();
    // Keeps the pictures as wide as the window and leaves out the others.
    if (image.width() != kWindowWidth) continue;
    // Thumbnails are 200 wide and 224 apart, starting at 24. The seventh ends at 1568 and fits in
    // the sheet's 1672; an eighth would end at 1792, so it opens a new row.
    if (x + 800 / kThumb > fullWidth) {
      x = kMargin;
      y += 150 + kMargin;
    }
    p.drawImage(QRect(x, y, 800 / kThumb, 600 / kThumb), image);
    p.setFont(QFont());
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawText(x, y + 150 + 14, pic.name);
    x += 800 / kThumb + kMargin;
  }
  y += 150 + kMargin + kTitle;
  title(kMargin, "function menu and submenu (row 3 under the pointer), EN / CN; warning window");
  y += kTitle;
  x = kMargin;
  for (const QImage& image :
       {composeMenu(true, false), composeMenu(false, false), composeMenu(true, true),
        composeMenu(false, true), menuOver(), menuDown(), submenuDown()}) {
    p.drawImage(x, y, image);
    x += image.width() + kMargin / 2;
  }
  y += 361 + kMargin;
  p.drawImage(kMargin, y, composeWarning(true));
  p.drawImage(2 * kMargin + kWarningWidth, y, composeWarning(false));
  p.drawImage(3 * kMargin + 2 * kWarningWidth, y, warningOver());
  y += kWarningHeight + kMargin;
  // The painter must let go of the sheet before the sheet is replaced by its cropped copy.
  p.end();
  sheet = sheet.copy(0, 0, fullWidth, y);
  if (!sheet.save(QString::fromStdString(file.string()), "PNG")) return 2;
  std::printf("skingen: wrote %s\n", file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the application object, which picks its platform when it is constructed.
  // Offscreen lets the tool run without a display, whatever the environment asked for.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Exit 2 means that at least one file could not be written; a wrong command line falls through
  // to the usage text and gives 1.
  if (argc == 3 && std::string(argv[1]) == "--out") return generate(argv[2]) ? 0 : 2;
  if (argc == 3 && std::string(argv[1]) == "--verify") return verify(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--contact-sheet") return contactSheet(argv[2]);
  std::fputs(
      "usage: skingen --out DATA_DIR | --verify DATA_DIR | --contact-sheet FILE.png\n",
      stderr);
  return 1;
}
