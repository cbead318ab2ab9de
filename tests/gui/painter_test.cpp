// The painter and the picture cache over real files: the shipped skin's menu
// pictures and small lossless pictures written by the tests.
#include "gui/painter.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "core/config/mouse_settings.h"
#include "core/skin/skin_layout.h"
#include "core/view/function_menu_model.h"
#include "gui/mask_file.h"
#include "support/temp_folder.h"

namespace qk5 {
namespace {

// Taken from the source tree by macro, so the tests do not depend on the working directory. They
// only read here; whatever they write goes to a temporary folder.
const std::filesystem::path kSkins = std::filesystem::path(QK5_SOURCE_DIR) / "data" / "skins";

// Expected pixels come through Qt's own reader. The fixed format makes pixel() values and whole
// images comparable, and a file that cannot be read stays a null image, which callers can assert
// on.
QImage decodeRgb32(const std::filesystem::path& file) {
  return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// A picture with a distinct colour per pixel. Saved as BMP: lossless, and
// its file size depends on the picture's size only.
QImage patternPicture(int width, int height, int seed) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // With seed 3, pixel (2, 1) is (23, 10, 197): red tells the column, green the row, and blue
    // the seed. qRgb keeps eight bits per channel, so colours repeat once a side passes 25 pixels.
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(10 * x + seed, 10 * y, 200 - seed));
  }
  return image;
}

void saveBmp(const QImage& image, const std::filesystem::path& file) {
  // A fatal assertion needs a function returning void, and it leaves only this helper: the calling
  // test runs on after a failed save.
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "BMP"));
}

bool haveFonts() {
  return !QFontDatabase::families().isEmpty();
}

// --- the function menu over the shipped skin ---

struct MenuPixelCase {
  // Counted from 1, as the row arithmetic in the test subtracts one.
  int hoverRow;
  bool pressed;
  // File name under kSkins of the picture that the row under the pointer must show.
  const char* hoverPicture;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MenuPixelCase. Without it a failing case is printed as raw bytes.
void PrintTo(const MenuPixelCase& c, std::ostream* os) {
  *os << "row " << c.hoverRow << (c.pressed ? " pressed" : "");
}

class ShippedMenuTest : public testing::TestWithParam<MenuPixelCase> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the body can rely on a loaded
    // layout and a decoded picture.
    ASSERT_TRUE(loadMainLayout(layout_, kSkins, Language::English).loaded());
    normal_ = decodeRgb32(kSkins / kMenuNormal);
    ASSERT_FALSE(normal_.isNull());
    // The menu opens at the size of the normal picture, so pointer positions worked out from that
    // picture fall on the matching rows.
    model_.openMenu(25, normal_.width(), normal_.height());
  }

  SkinLayout layout_;
  FunctionMenuModel model_;
  QImage normal_;
  PictureCache pictures_{kSkins};
  SkinFonts fonts_ = makeSkinFonts();
};

TEST_P(ShippedMenuTest, RowsShowTheirPictureAndTexts) {
  const MenuPixelCase& c = GetParam();
  // Integer division: lines left over at the bottom belong to no row and are not reached by the
  // row loops below.
  const int rowHeight = normal_.height() / kMenuRows;
  // Aims at the middle of the row. With rows 20 high, row 3 gives y = 2 * 20 + 10 = 50.
  model_.menuMouseMove(normal_.width() / 2, (c.hoverRow - 1) * rowHeight + rowHeight / 2);
  ASSERT_EQ(model_.menuHoverItem(), c.hoverRow);
  // The press comes after the move, once the hovered row is confirmed, so that it applies to that
  // row.
  if (c.pressed) model_.menuButtonDown();
  const QImage hover = decodeRgb32(kSkins / c.hoverPicture);

  QImage canvas;
  // The canvas goes in null and takes its size from the first picture copied, which the size check
  // after it relies on.
  paintDrawList(canvas, model_.composeMenu(layout_, TextFont::English), pictures_, fonts_);
  ASSERT_EQ(canvas.size(), normal_.size());

  for (int row = 1; row <= kMenuRows; ++row) {
    // Just one row may differ from the normal picture, so a highlight that spills into a
    // neighbouring row fails here.
    const QImage& expected = row == c.hoverRow ? hover : normal_;
    const int y = (row - 1) * rowHeight + rowHeight / 2;
    // The row's ends hold no text: the picture shows pixel for pixel.
    for (int x : {2, normal_.width() - 3}) {
      EXPECT_EQ(canvas.pixel(x, y), expected.pixel(x, y)) << "row " << row << " x " << x;
    }
  }
  // The bottom line is expected from the normal picture whichever row is hovered. It also covers
  // lines left over by the division into rows.
  EXPECT_EQ(canvas.pixel(5, normal_.height() - 1), normal_.pixel(5, normal_.height() - 1));

  // Skipping this late keeps the picture checks above in force: a failure already recorded still
  // fails the test.
  if (!haveFonts()) GTEST_SKIP() << "no fonts installed: texts not checked";
  // Each row's text is in its band: white, red for the row under the pointer.
  for (int row = 1; row <= kMenuRows; ++row) {
    // The match is exact, so blended glyph edges do not count. One pixel of the pure text colour
    // in the band is enough.
    const QRgb ink = row == c.hoverRow ? qRgb(255, 0, 0) : qRgb(255, 255, 255);
    bool found = false;
    for (int y = (row - 1) * rowHeight; y < row * rowHeight && !found; ++y) {
      for (int x = 0; x < canvas.width() && !found; ++x) found = canvas.pixel(x, y) == ink;
    }
    EXPECT_TRUE(found) << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ShippedMenuTest,
                         testing::Values(MenuPixelCase{3, false, kMenuOver},
                                         MenuPixelCase{8, true, kMenuDown},
                                         MenuPixelCase{10, false, kMenuOver}));

// --- draw operations on synthetic pictures ---

class PainterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Seed 3 gives each pixel a blue of 197, so no picture pixel can be mistaken for the grey
    // background, whose blue is 64.
    picture_ = patternPicture(4, 4, 3);
    saveBmp(picture_, folder_ / "p.bmp");
    // Larger than the 4 x 4 picture, so drawing outside the expected place shows up as changed
    // background.
    canvas_ = QImage(6, 6, QImage::Format_RGB32);
    canvas_.fill(kBackground);
  }

  // The alpha byte must be ff: pixel() on an RGB32 image returns opaque values, and the
  // comparisons cover all 32 bits.
  static constexpr QRgb kBackground = 0xff404040;
  // Must be declared before the cache, whose initializer takes its path. Members are initialized
  // in order of declaration.
  test::TempFolder folder_;
  PictureCache pictures_{folder_.path()};
  SkinFonts fonts_ = makeSkinFonts();
  QImage picture_;
  QImage canvas_;
};

TEST_F(PainterTest, CopyIsPixelForPixelAndClippedToThePicture) {
  // Source (2, 2) 4 x 4 reaches past the 4 x 4 picture: only its 2 x 2 inside
  // part lands, at target (1, 1).
  paintDrawList(canvas_, {DrawOp::copy("p.bmp", Rect{2, 2, 4, 4}, Rect{1, 1, 4, 4})}, pictures_,
                fonts_);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      // Source and target differ by one in both directions: canvas (1, 1) shows picture (2, 2),
      // and canvas (2, 2) shows picture (3, 3).
      EXPECT_EQ(canvas_.pixel(x, y), inside ? picture_.pixel(x + 1, y + 1) : kBackground)
          << x << "," << y;
    }
  }
}

TEST_F(PainterTest, CopyIsClippedToItsTargetAndMissingSourcesDrawNothing) {
  // The first copy has a 4 x 4 source and a 1 x 2 target, so it is cut and not scaled. The second
  // starts at column 4, just past the last column, 3. The third names a file that does not exist.
  paintDrawList(canvas_,
                {DrawOp::copy("p.bmp", Rect{0, 0, 4, 4}, Rect{0, 0, 1, 2}),
                 DrawOp::copy("p.bmp", Rect{4, 0, 2, 2}, Rect{3, 3, 2, 2}),
                 DrawOp::copy("missing.bmp", Rect{0, 0, 2, 2}, Rect{4, 4, 2, 2})},
                pictures_, fonts_);
  EXPECT_EQ(canvas_.pixel(0, 0), picture_.pixel(0, 0));
  EXPECT_EQ(canvas_.pixel(0, 1), picture_.pixel(0, 1));
  EXPECT_EQ(canvas_.pixel(1, 0), kBackground);
  EXPECT_EQ(canvas_.pixel(3, 3), kBackground);
  EXPECT_EQ(canvas_.pixel(4, 4), kBackground);
}

TEST_F(PainterTest, FirstCopySizesANullCanvas) {
  QImage canvas;
  // The missing 9 x 9 picture comes first to show that a copy without a picture does not size the
  // canvas. The fill comes last and must cover the copied pixel, which pins the drawing order to
  // the list order.
  paintDrawList(
      canvas,
      {DrawOp::copy("missing.bmp", Rect{0, 0, 9, 9}), DrawOp::copy("p.bmp", Rect{0, 0, 4, 4}),
       DrawOp::fill(Rect{1, 1, 1, 1}, Rgb{1, 2, 3})},
      pictures_, fonts_);
  ASSERT_EQ(canvas.size(), QSize(4, 4));
  EXPECT_EQ(canvas.pixel(0, 0), picture_.pixel(0, 0));
  EXPECT_EQ(canvas.pixel(1, 1), qRgb(1, 2, 3));

  QImage nothing;
  paintDrawList(nothing, {DrawOp::copy("missing.bmp", Rect{0, 0, 9, 9})}, pictures_, fonts_);
  EXPECT_TRUE(nothing.isNull());
}

TEST_F(PainterTest, TextSitsInTheBoxItsOriginGives) {
  if (!haveFonts()) GTEST_SKIP() << "no fonts installed";
  QImage canvas(200, 60, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  const Rect box{20, 10, 160, 40};
  for (TextPlace place : {TextPlace::Centred, TextPlace::LeftCentred, TextPlace::MenuItem}) {
    // Cleared for each placement, or ink from the one before would be counted against the new box.
    canvas.fill(Qt::black);
    paintDrawList(canvas, {DrawOp::textIn(box, u"Fire Key", kWhite, place, TextFont::English)},
                  pictures_, fonts_);
    // Measured against the canvas as paint device, so that the metrics use the resolution the text
    // is drawn at.
    const QFontMetrics metrics(fonts_.english, &canvas);
    const TextOrigin o = textOrigin(
        box, place, metrics.horizontalAdvance(QStringLiteral("Fire Key")), metrics.height());
    // One spare pixel on the left and one on the right let glyph edges stick out of the advance
    // width. The height gets no such slack.
    const QRect allowed(o.x - 1, o.y, metrics.horizontalAdvance(QStringLiteral("Fire Key")) + 2,
                        metrics.height());
    int inked = 0;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        // Anything not pure black is ink, so even a faint blended edge outside the box fails.
        if (canvas.pixel(x, y) == qRgb(0, 0, 0)) continue;
        ++inked;
        EXPECT_TRUE(allowed.contains(x, y)) << "ink at " << x << "," << y;
      }
    }
    // Without a least amount of ink, a canvas with no text at all would pass.
    EXPECT_GT(inked, 20);
  }
}

// --- window masks ---

TEST(MaskRegionTest, KeepsPixelsWithAChannelAtOrBelow100) {
  struct Case {
    QRgb pixel;
    bool kept;
  };
  // The cases sit around the limit: (101, 101, 100) is kept for its blue alone, while (255, 101,
  // 255) is cut because its lowest channel is 101.
  const Case cases[] = {
      {qRgb(100, 100, 100), true},  {qRgb(101, 101, 101), false}, {qRgb(101, 101, 100), true},
      {qRgb(100, 255, 255), true},  {qRgb(255, 255, 255), false}, {qRgb(0, 0, 0), true},
      {qRgb(255, 101, 255), false}, {qRgb(255, 255, 0), true},
  };
  const int n = static_cast<int>(std::size(cases));
  // Two lines, the second in reverse order, so every case sits at two
  // different bit positions.
  QImage mask(n, 2, QImage::Format_RGB32);
  for (int i = 0; i < n; ++i) {
    mask.setPixel(i, 0, cases[i].pixel);
    // With eight cases, case 1 sits at x = 1 in the first line and at x = 6 in the second.
    mask.setPixel(n - 1 - i, 1, cases[i].pixel);
  }
  const QRegion region = maskRegion(mask);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(region.contains(QPoint(i, 0)), cases[i].kept) << "case " << i;
    EXPECT_EQ(region.contains(QPoint(n - 1 - i, 1)), cases[i].kept) << "case " << i;
  }
  // The first column past the mask must not belong to the region.
  EXPECT_FALSE(region.contains(QPoint(n, 0)));
}

TEST(MaskRegionTest, ShippedWarningMaskCutsItsLightCorners) {
  const QImage mask = decodeRgb32(kSkins / "warning_mask.jpg");
  ASSERT_FALSE(mask.isNull());
  const QRegion region = maskRegion(mask);
  EXPECT_TRUE(region.boundingRect().intersects(mask.rect()));
  // A step of 7 shares no factor with 8, so successive samples in a line move through all eight
  // bit positions of a byte.
  for (int y = 0; y < mask.height(); y += 7) {
    for (int x = 0; x < mask.width(); x += 7) {
      const QRgb p = mask.pixel(x, y);
      ASSERT_EQ(region.contains(QPoint(x, y)),
                qRed(p) <= 100 || qGreen(p) <= 100 || qBlue(p) <= 100)
          << x << "," << y;
    }
  }
}

TEST(MaskRegionTest, NullImageGivesEmptyRegion) {
  EXPECT_TRUE(maskRegion(QImage()).isEmpty());
}

// --- the window's shape file, decoded a row at a time ---

// libjpeg's rows are the pixels Qt's reader gives: the same shape.
TEST(MaskFileTest, ShippedMasksGiveTheShapeOfTheirWholePicture) {
  for (const char* name :
       {"main_mask.jpg", "menu_mask.jpg", "advanced menu_mask.jpg", "warning_mask.jpg"}) {
    SCOPED_TRACE(name);
    const MaskFile read = readMaskFile(kSkins / name);
    ASSERT_EQ(read.status, MaskFile::Status::Read);
    const QImage picture = decodeRgb32(kSkins / name);
    EXPECT_EQ(read.size, picture.size());
    // Compares the whole shapes, not samples. The check after it rules out two empty regions that
    // agree.
    EXPECT_EQ(read.region, maskRegion(picture));
    EXPECT_FALSE(read.region.isEmpty());
  }
}

TEST(MaskFileTest, OtherFilesAreReadAsQtReadsThemOrRefused) {
  test::TempFolder folder;
  const std::filesystem::path shipped = kSkins / "warning_mask.jpg";
  const QImage picture = decodeRgb32(shipped);
  // Another format under the mask's name, as a skin maker may save it.
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "png.jpg").string()), "PNG"));
  folder.write("noise.jpg", std::string(4096, '\x5a'));
  folder.write("empty.jpg", "");
  // A folder exists under the name but holds no picture data, so it must count as unreadable and
  // not as missing.
  std::filesystem::create_directory(folder / "folder.jpg");

  // A JPEG cut short: libjpeg decodes what is there, as under Qt's reader.
  {
    std::ifstream in(kSkins / "main_mask.jpg", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    folder.write("cut.jpg", bytes.substr(0, bytes.size() / 2));
    const MaskFile cut = readMaskFile(folder / "cut.jpg");
    EXPECT_EQ(cut.status, MaskFile::Status::Read);
    // The reference is Qt's reading of the same cut file, not of the full picture, since the lost
    // lower part has to come out alike in both.
    EXPECT_EQ(cut.region, maskRegion(decodeRgb32(folder / "cut.jpg")));
  }
  const MaskFile png = readMaskFile(folder / "png.jpg");
  EXPECT_EQ(png.status, MaskFile::Status::Read);
  // PNG is lossless, so the shape must equal that of the picture it was saved from.
  EXPECT_EQ(png.region, maskRegion(picture));
  for (const char* name : {"noise.jpg", "empty.jpg", "folder.jpg"})
    EXPECT_EQ(readMaskFile(folder / name).status, MaskFile::Status::Unreadable) << name;
  EXPECT_EQ(readMaskFile(folder / "missing.jpg").status, MaskFile::Status::Missing);
}

// --- the picture cache ---

class PictureCacheTest : public testing::Test {
 protected:
  std::filesystem::path file() const { return folder_ / "pic.bmp"; }
  // Setting the time explicitly frees the tests from waiting for the clock or depending on how
  // finely the file system stores times.
  void setMtime(std::filesystem::file_time_type t) { std::filesystem::last_write_time(file(), t); }

  test::TempFolder folder_;
  PictureCache cache_{folder_.path()};
};

TEST_F(PictureCacheTest, DecodesOnceWhileSizeAndTimeStay) {
  saveBmp(patternPicture(3, 3, 1), file());
  // QImage gives a newly decoded image a new cache key, so an unchanged key shows that the file
  // was not decoded again.
  const qint64 key = cache_.picture("pic.bmp").cacheKey();
  EXPECT_EQ(cache_.picture("pic.bmp").cacheKey(), key);

  // Other content with the same size and modification time is not looked at.
  const auto mtime = std::filesystem::last_write_time(file());
  const auto size = std::filesystem::file_size(file());
  saveBmp(patternPicture(3, 3, 2), file());
  ASSERT_EQ(std::filesystem::file_size(file()), size);
  // Must follow the save, which itself moves the modification time.
  setMtime(mtime);
  EXPECT_EQ(cache_.picture("pic.bmp").cacheKey(), key);
  // The old content is expected: (11, 10, 199) from seed 1, where the file now holds (12, 10, 198)
  // from seed 2.
  EXPECT_EQ(cache_.picture("pic.bmp").pixel(1, 1), patternPicture(3, 3, 1).pixel(1, 1));
}

TEST_F(PictureCacheTest, DecodesAgainWhenTheTimeChanges) {
  saveBmp(patternPicture(3, 3, 1), file());
  const auto mtime = std::filesystem::last_write_time(file());
  const qint64 key = cache_.picture("pic.bmp").cacheKey();
  saveBmp(patternPicture(3, 3, 2), file());
  // The file size is the same for both seeds, so the time alone has to trigger the new decode.
  setMtime(mtime + std::chrono::seconds(1));
  const QImage& again = cache_.picture("pic.bmp");
  EXPECT_NE(again.cacheKey(), key);
  EXPECT_EQ(again.pixel(1, 1), patternPicture(3, 3, 2).pixel(1, 1));
}

TEST_F(PictureCacheTest, DecodesAgainWhenTheSizeChanges) {
  saveBmp(patternPicture(3, 3, 1), file());
  const auto mtime = std::filesystem::last_write_time(file());
  ASSERT_EQ(cache_.picture("pic.bmp").size(), QSize(3, 3));
  saveBmp(patternPicture(5, 4, 1), file());
  // Putting the old time back leaves the file size as the only difference.
  setMtime(mtime);
  EXPECT_EQ(cache_.picture("pic.bmp").size(), QSize(5, 4));
}

TEST_F(PictureCacheTest, MissingOrBrokenFilesAreNullUntilReadable) {
  EXPECT_TRUE(cache_.picture("pic.bmp").isNull());
  folder_.write("pic.bmp", "not a picture");
  EXPECT_TRUE(cache_.picture("pic.bmp").isNull());
  saveBmp(patternPicture(2, 2, 1), file());
  // Moves the time well on, so it differs from that of the broken file however quickly the two
  // writes follow each other.
  setMtime(std::filesystem::last_write_time(file()) + std::chrono::seconds(2));
  EXPECT_EQ(cache_.picture("pic.bmp").size(), QSize(2, 2));
  std::filesystem::remove(file());
  // A picture decoded before must not outlive its file.
  EXPECT_TRUE(cache_.picture("pic.bmp").isNull());
}

// A picture kept as areas draws every copy exactly as the whole picture:
// from inside an area, across areas, partly off the picture.
struct AreaCopyCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  Rect source;
  Rect target;
};

class KeptAreasTest : public testing::TestWithParam<AreaCopyCase> {
 protected:
  void SetUp() override {
    saveBmp(patternPicture(8, 8, 5), folder_.path() / "p.bmp");
    // The areas cover columns 1 to 3 in part and columns 5 and 6 in full, leaving 0, 4 and 7 to
    // neither. The second name has no file, and naming it must do no harm.
    cut_.keepOnlyAreas({"p.bmp", "other.bmp"}, {QRect(1, 1, 3, 3), QRect(5, 0, 2, 8)});
  }
  // Both caches draw on equal fresh canvases, so the two results can be compared as whole images,
  // untouched background included.
  QImage paint(PictureCache& pictures, const DrawOp& op) {
    QImage canvas(9, 9, QImage::Format_RGB32);
    canvas.fill(0xff404040);
    paintDrawList(canvas, {op}, pictures, fonts_);
    return canvas;
  }

  test::TempFolder folder_;
  PictureCache whole_{folder_.path()};
  PictureCache cut_{folder_.path()};
  SkinFonts fonts_ = makeSkinFonts();
};

TEST_P(KeptAreasTest, CopiesAsFromTheWholePicture) {
  const DrawOp op = DrawOp::copy("p.bmp", GetParam().source, GetParam().target);
  EXPECT_EQ(paint(cut_, op), paint(whole_, op));
}

// The copy partly off the picture wants columns 5 to 8 and rows 6 to 9, of which 5 to 7 and 6 to 7
// exist. Column 7 lies outside the kept areas, so this case also needs more than one area's piece.
INSTANTIATE_TEST_SUITE_P(
    Copies, KeptAreasTest,
    testing::Values(AreaCopyCase{"WholeArea", Rect{1, 1, 3, 3}, Rect{1, 1, 3, 3}},
                    AreaCopyCase{"InsideAnArea", Rect{5, 2, 2, 5}, Rect{0, 0, 2, 5}},
                    AreaCopyCase{"CutByItsTarget", Rect{1, 1, 3, 3}, Rect{4, 4, 2, 1}},
                    AreaCopyCase{"AcrossAreas", Rect{0, 0, 8, 8}, Rect{0, 0, 8, 8}},
                    AreaCopyCase{"PartlyOffThePicture", Rect{5, 6, 4, 4}, Rect{0, 0, 4, 4}},
                    AreaCopyCase{"OffThePicture", Rect{9, 9, 2, 2}, Rect{0, 0, 2, 2}}),
    [](const testing::TestParamInfo<AreaCopyCase>& info) { return info.param.name; });

TEST_F(PictureCacheTest, KeepsOnlyTheAreasOfTheNamedPictures) {
  saveBmp(patternPicture(8, 8, 1), file());
  saveBmp(patternPicture(8, 8, 2), folder_ / "plain.bmp");
  // The second area runs over three edges of the picture. Clipped to 8 x 8 it becomes (0, 6) with
  // size 8 x 2.
  cache_.keepOnlyAreas({"pic.bmp"}, {QRect(2, 2, 3, 3), QRect(-4, 6, 20, 9)});
  // Inside an area: that area's piece, clipped to the picture.
  PictureCache::Part part = cache_.part("pic.bmp", QRect(3, 3, 2, 1));
  ASSERT_NE(part.image, nullptr);
  // The whole piece comes back, not just the 2 x 1 pixels wanted, so a caller has to subtract the
  // origin: picture pixel (3, 3) is pixel (1, 1) of the piece.
  EXPECT_EQ(part.image->size(), QSize(3, 3));
  EXPECT_EQ(part.origin, QPoint(2, 2));
  EXPECT_EQ(part.bounds, QRect(0, 0, 8, 8));
  EXPECT_EQ(part.image->pixel(1, 1), patternPicture(8, 8, 1).pixel(3, 3));
  part = cache_.part("pic.bmp", QRect(0, 7, 2, 1));
  ASSERT_NE(part.image, nullptr);
  EXPECT_EQ(QRect(part.origin, part.image->size()), QRect(0, 6, 8, 2));
  // Pictures not named stay whole.
  part = cache_.part("plain.bmp", QRect(3, 3, 1, 1));
  ASSERT_NE(part.image, nullptr);
  EXPECT_EQ(part.image->size(), QSize(8, 8));
  // Wanted outside the areas, or asked for whole: the whole picture.
  part = cache_.part("pic.bmp", QRect(0, 0, 3, 3));
  ASSERT_NE(part.image, nullptr);
  // The wanted rectangle overlaps the first area at (2, 2) but is not contained in it, so no
  // single piece could serve it.
  EXPECT_EQ(part.image->size(), QSize(8, 8));
  EXPECT_EQ(part.origin, QPoint(0, 0));
  EXPECT_EQ(cache_.picture("pic.bmp").size(), QSize(8, 8));
  // Nothing of the picture wanted: no image, the bounds still told.
  part = cache_.part("pic.bmp", QRect(20, 20, 2, 2));
  EXPECT_EQ(part.image, nullptr);
  EXPECT_EQ(part.bounds, QRect(0, 0, 8, 8));
  EXPECT_EQ(cache_.part("missing.bmp", QRect(0, 0, 2, 2)).image, nullptr);
}

TEST_F(PictureCacheTest, NewAreasCutThePicturesAgain) {
  saveBmp(patternPicture(8, 8, 1), file());
  cache_.keepOnlyAreas({"pic.bmp"}, {QRect(0, 0, 4, 4)});
  ASSERT_EQ(cache_.part("pic.bmp", QRect(1, 1, 1, 1)).image->size(), QSize(4, 4));
  // The file stays unchanged, so the smaller piece can only come from the new areas taking effect
  // on a picture already cached.
  cache_.keepOnlyAreas({"pic.bmp"}, {QRect(0, 0, 2, 2)});
  EXPECT_EQ(cache_.part("pic.bmp", QRect(1, 1, 1, 1)).image->size(), QSize(2, 2));
  // Empty lists lift the restriction, and the picture is whole again.
  cache_.keepOnlyAreas({}, {});
  EXPECT_EQ(cache_.part("pic.bmp", QRect(1, 1, 1, 1)).image->size(), QSize(8, 8));
}

TEST_F(PictureCacheTest, RetainOnlyForgetsTheOtherPictures) {
  saveBmp(patternPicture(3, 3, 1), file());
  saveBmp(patternPicture(3, 3, 2), folder_ / "other.bmp");
  const qint64 kept = cache_.picture("pic.bmp").cacheKey();
  const qint64 dropped = cache_.picture("other.bmp").cacheKey();
  // The second name was never cached, so the list may hold names the cache does not know.
  cache_.retainOnly({"pic.bmp", "absent.bmp"});
  EXPECT_EQ(cache_.picture("pic.bmp").cacheKey(), kept);
  EXPECT_NE(cache_.picture("other.bmp").cacheKey(), dropped);  // decoded again
}

TEST_F(PictureCacheTest, AnotherFolderForgetsThePictures) {
  saveBmp(patternPicture(3, 3, 1), file());
  ASSERT_FALSE(cache_.picture("pic.bmp").isNull());
  test::TempFolder other;
  // The new folder is empty, so a picture returned after this could only be one left from the old
  // folder.
  cache_.setFolder(other.path());
  EXPECT_TRUE(cache_.picture("pic.bmp").isNull());
}

}  // namespace
}  // namespace qk5
