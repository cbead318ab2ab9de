// Carries out the core's draw operations on a QImage: copies from skin
// pictures (decoded once and kept while the file's size and modification time
// stay the same, whole or only the areas a page shows), fills and texts in the
// language's font.
#pragma once

#include <QFile>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "core/skin/skin_layout.h"
#include "core/view/draw_ops.h"

namespace qk5 {

// Decoded skin pictures by file name. A missing or undecodable picture is a
// null image (copies from it draw nothing).
class PictureCache {
 public:
  explicit PictureCache(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}
  void setFolder(const std::filesystem::path& folder);
  const std::filesystem::path& folder() const { return folder_; }
  // The whole picture as it is on disk now; decoded again only when the
  // file's size or modification time changed.
  const QImage& picture(const std::string& name);

  // Where part `wanted` (picture coordinates) of picture `name` is held: the
  // whole picture, or the kept area of it that holds all of the part.
  struct Part {
    const QImage* image = nullptr;  // null: no picture, or nothing of it wanted
    QPoint origin;                  // where `image` lies in the picture
    QRect bounds;                   // the whole picture's rectangle
  };
  Part part(const std::string& name, const QRect& wanted);

  // Forgets every decoded picture (the window hidden to the tray); each is
  // decoded again when next asked for. References from picture() and part() die.
  void clear();
  // Forgets every decoded picture but those named (the pictures of the page
  // on screen), so pages and menus no longer shown hold no memory.
  void retainOnly(std::initializer_list<const char*> names);
  // From now on the pictures named keep, once decoded, only their parts
  // inside `areas` (picture coordinates; the rectangles a page copies its
  // elements from). A part() wanted elsewhere decodes the whole picture
  // again. Replaces the names and areas of the previous call.
  void keepOnlyAreas(std::initializer_list<const char*> names, const std::vector<QRect>& areas);

 private:
  struct Piece {
    QRect area;
    QImage image;
  };
  struct Entry {
    QImage image;               // the whole picture, unless pieces are kept
    std::vector<Piece> pieces;  // or its parts inside the areas
    QRect bounds;
    qint64 size = -1;
    qint64 mtimeNs = -1;
  };
  // The entry of `name`, decoded again when its file changed or when a whole
  // picture is asked for (`cut` false) where only pieces are kept.
  Entry& load(const std::string& name, bool cut);

  std::filesystem::path folder_;
  QHash<QString, Entry> entries_;
  QStringList partial_;  // the names keepOnlyAreas() cuts
  std::vector<QRect> areas_;
};

// The two fonts of the pages and menus.
struct SkinFonts {
  QFont english;
  QFont chinese;
  const QFont& of(TextFont f) const { return f == TextFont::English ? english : chinese; }
};
// English: a monospace face 14 px high; Chinese: "SimSun" 12 px with the CJK
// faces the install provides as fallbacks, unhinted (see unhinted()).
SkinFonts makeSkinFonts();
// The font without hinting: the way CJK texts are drawn. The CJK face Debian
// installs with the program (AR PL UMing, one 21 MB file) has no hinting
// instructions of its own, so hinting it runs FreeType's auto-hinter, which
// reads dozens of reference glyphs across the file at the first CJK text and
// keeps about 3 MB more of it resident, for a barely different look at 12 to
// 14 pixels.
QFont unhinted(const QFont& font);
// The popup menus' item font: a 12-pixel sans face (Chinese: as the pages'),
// narrow enough for items 8 pixels wide per character.
SkinFonts makeMenuFonts();

// Runs `ops` on `canvas` in order. The first copy of a whole picture sets the
// canvas size when the canvas is null.
void paintDrawList(QImage& canvas, const DrawList& ops, PictureCache& pictures,
                   const SkinFonts& fonts);
// The same on any painter (the owner-drawn menu items draw this way).
void paintDrawList(QPainter& painter, const DrawList& ops, PictureCache& pictures,
                   const SkinFonts& fonts);

// The part of a window a mask picture keeps: every pixel with at least one of
// red, green and blue at 100 or below. An empty region for a null image.
QRegion maskRegion(const QImage& mask);
// The region of rectangles in bands (MaskShape's order), set as they are.
QRegion regionOf(const std::vector<Rect>& bands);

// Conversions between the core's types and Qt's.
inline QString toQString(std::u16string_view s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::u16string toU16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<std::size_t>(s.size()));
}
// Paths keep their bytes both ways (file names need not be UTF-8).
inline QString fromPath(const std::filesystem::path& p) {
  return QFile::decodeName(p.c_str());
}
inline std::filesystem::path toPath(const QString& s) {
  return std::filesystem::path(QFile::encodeName(s).toStdString());
}
// A layout file may place an element anywhere; its edges are cut to a range
// far beyond any screen so that Qt's int arithmetic on them cannot overflow.
inline QRect qrectFromEdges(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  static constexpr int64_t kLimit = int64_t{1} << 24;
  auto cut = [](int64_t v) { return static_cast<int>(std::clamp(v, -kLimit, kLimit)); };
  if (right <= left || bottom <= top) return QRect();
  return QRect(QPoint(cut(left), cut(top)), QPoint(cut(right) - 1, cut(bottom) - 1));
}
inline QRect toQRect(const Rect& r) {
  return qrectFromEdges(r.x, r.y, int64_t{r.x} + r.width, int64_t{r.y} + r.height);
}
inline QRect toQRect(const SkinRect& r) {
  return qrectFromEdges(r.left, r.top, r.right, r.bottom);
}

}  // namespace qk5
