#include "gui/painter.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/view/mask_shape.h"

namespace qk5 {

namespace {

struct FileStamp {
  qint64 size = -1;
  qint64 mtimeNs = -1;
  bool operator==(const FileStamp&) const = default;
};

// Size and modification time of a regular file; {-1, -1} when it cannot be
// read.
FileStamp stampOf(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return {};
  const auto mtime = std::filesystem::last_write_time(file, ec);
  if (ec) return {};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch());
  return {static_cast<qint64>(size), static_cast<qint64>(ns.count())};
}

QString localPath(const std::filesystem::path& file) {
  return QFile::decodeName(QByteArray(file.c_str()));
}

QColor toQColor(const Rgb& c) {
  return QColor(c.r, c.g, c.b);
}

// A target placed beyond any screen (only a damaged layout file does that):
// nothing of it can show, and Qt's int arithmetic on it could overflow.
bool outOfReach(const Rect& r) {
  constexpr int32_t kReach = 1 << 24;
  return r.x < -kReach || r.y < -kReach || r.x > kReach || r.y > kReach;
}

void drawCopy(QPainter& painter, const DrawOp& op, PictureCache& pictures) {
  if (op.source.empty() || op.target.empty()) return;
  // Pixel for pixel: the part of the source that lies inside the picture and
  // fits the target, at the same offset inside the target.
  const QRect source = toQRect(op.source);
  const PictureCache::Part picture = pictures.part(op.picture, source);
  QRect part = source & picture.bounds;
  if (!picture.image || part.isEmpty()) return;
  const QPoint offset = part.topLeft() - source.topLeft();
  part.setWidth(std::min(part.width(), op.target.width - offset.x()));
  part.setHeight(std::min(part.height(), op.target.height - offset.y()));
  if (part.isEmpty()) return;
  painter.drawImage(QPoint(op.target.x, op.target.y) + offset, *picture.image,
                    part.translated(-picture.origin));
}

// Whether a text has characters of the CJK blocks (U+2E80 on).
bool hasCjk(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
}

void drawText(QPainter& painter, const DrawOp& op, const SkinFonts& fonts) {
  const QString text = toQString(op.text);
  const QFont& font = fonts.of(op.font);
  if (hasCjk(text) && font.hintingPreference() != QFont::PreferNoHinting) {
    painter.setFont(unhinted(font));
  } else {
    painter.setFont(font);
  }
  const QFontMetrics metrics = painter.fontMetrics();
  const TextOrigin origin =
      textOrigin(op.target, op.place, metrics.horizontalAdvance(text), metrics.height());
  painter.setPen(toQColor(op.color));
  painter.drawText(QPoint(origin.x, origin.y + metrics.ascent()), text);
}

}  // namespace

// The window's own format: every copy is a plain blit. (3-byte RGB888 would
// hold a quarter less, but Qt converts such a picture at every copy, on its
// thread pool for one as large as the colour page's preview, which wakes
// the program tens of times a second while the preview runs.)
constexpr QImage::Format kStoredFormat = QImage::Format_RGB32;

void PictureCache::setFolder(const std::filesystem::path& folder) {
  if (folder == folder_) return;
  folder_ = folder;
  entries_.clear();
}

void PictureCache::clear() {
  entries_ = {};
}

void PictureCache::retainOnly(std::initializer_list<const char*> names) {
  entries_.removeIf([names](const QHash<QString, Entry>::iterator& entry) {
    return std::none_of(names.begin(), names.end(),
                        [&entry](const char* n) { return entry.key() == QString::fromUtf8(n); });
  });
}

void PictureCache::keepOnlyAreas(std::initializer_list<const char*> names,
                                 const std::vector<QRect>& areas) {
  QStringList keys;
  for (const char* n : names) keys << QString::fromUtf8(n);
  if (keys == partial_ && areas == areas_) return;
  // What was cut to the old areas, and what is cut from now on, is decoded
  // again when next asked for.
  for (const QString& key : partial_) entries_.remove(key);
  for (const QString& key : keys) entries_.remove(key);
  partial_ = std::move(keys);
  areas_ = areas;
}

PictureCache::Entry& PictureCache::load(const std::string& name, bool cut) {
  const std::filesystem::path file = folder_ / name;
  const FileStamp before = stampOf(file);
  Entry& entry = entries_[QString::fromStdString(name)];
  const bool current =
      entry.size == before.size && entry.mtimeNs == before.mtimeNs && entry.size >= 0;
  // A whole picture also serves what a cut one would.
  if (current && (cut || entry.pieces.empty())) return entry;
  entry = Entry{};
  if (before.size < 0) return entry;
  const QImage image(localPath(file));
  entry.bounds = image.rect();
  if (!image.isNull() && cut) {
    for (const QRect& wanted : areas_) {
      const QRect area = wanted & entry.bounds;
      if (area.isEmpty()) continue;
      const bool held = std::any_of(entry.pieces.begin(), entry.pieces.end(),
                                    [&area](const Piece& p) { return p.area.contains(area); });
      if (!held)
        entry.pieces.push_back(Piece{area, image.copy(area).convertToFormat(kStoredFormat)});
    }
  } else if (!image.isNull()) {
    entry.image = image.convertToFormat(kStoredFormat);
  }
  // A file rewritten while it was read is decoded again on the next call.
  if (stampOf(file) == before) {
    entry.size = before.size;
    entry.mtimeNs = before.mtimeNs;
  }
  return entry;
}

const QImage& PictureCache::picture(const std::string& name) {
  return load(name, false).image;
}

PictureCache::Part PictureCache::part(const std::string& name, const QRect& wanted) {
  const bool cut = partial_.contains(QString::fromStdString(name));
  const Entry* entry = &load(name, cut);
  Part found;
  found.bounds = entry->bounds;
  const QRect inside = wanted & entry->bounds;
  if (inside.isEmpty()) return found;
  if (entry->image.isNull()) {
    for (const Piece& piece : entry->pieces) {
      if (!piece.area.contains(inside)) continue;
      found.image = &piece.image;
      found.origin = piece.area.topLeft();
      return found;
    }
    // Wanted outside the kept areas: the whole picture after all.
    entry = &load(name, false);
  }
  if (!entry->image.isNull()) found.image = &entry->image;
  return found;
}

QFont unhinted(const QFont& font) {
  QFont f = font;
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

SkinFonts makeSkinFonts() {
  SkinFonts fonts;
  fonts.english.setFamilies({"Consolas", "DejaVu Sans Mono", "Liberation Mono", "monospace"});
  fonts.english.setStyleHint(QFont::Monospace);
  fonts.english.setPixelSize(14);
  fonts.chinese.setFamilies({"SimSun", "AR PL UMing CN", "AR PL UMing", "Noto Serif CJK SC"});
  fonts.chinese.setStyleHint(QFont::Serif);
  fonts.chinese.setPixelSize(12);
  fonts.chinese.setHintingPreference(QFont::PreferNoHinting);
  return fonts;
}

SkinFonts makeMenuFonts() {
  SkinFonts fonts = makeSkinFonts();  // the Chinese face is the pages'
  fonts.english = QFont();
  fonts.english.setFamilies({"DejaVu Sans", "Liberation Sans", "sans-serif"});
  fonts.english.setStyleHint(QFont::SansSerif);
  fonts.english.setPixelSize(12);
  return fonts;
}

void paintDrawList(QPainter& painter, const DrawList& ops, PictureCache& pictures,
                   const SkinFonts& fonts) {
  painter.save();
  painter.setBackgroundMode(Qt::TransparentMode);
  for (const DrawOp& op : ops) {
    if (outOfReach(op.target)) continue;
    switch (op.kind) {
      case DrawOp::Kind::Copy:
        drawCopy(painter, op, pictures);
        break;
      case DrawOp::Kind::Fill:
        if (!op.target.empty()) painter.fillRect(toQRect(op.target), toQColor(op.color));
        break;
      case DrawOp::Kind::Text:
        drawText(painter, op, fonts);
        break;
    }
  }
  painter.restore();
}

void paintDrawList(QImage& canvas, const DrawList& ops, PictureCache& pictures,
                   const SkinFonts& fonts) {
  if (canvas.isNull()) {
    for (const DrawOp& op : ops) {
      if (op.kind != DrawOp::Kind::Copy) continue;
      const QImage& picture = pictures.picture(op.picture);
      if (picture.isNull()) continue;
      canvas = QImage(picture.size(), QImage::Format_RGB32);
      canvas.fill(Qt::black);
      break;
    }
    if (canvas.isNull()) return;
  }
  QPainter painter(&canvas);
  paintDrawList(painter, ops, pictures, fonts);
}

QRegion regionOf(const std::vector<Rect>& bands) {
  std::vector<QRect> rects;
  rects.reserve(bands.size());
  for (const Rect& r : bands) rects.emplace_back(r.x, r.y, r.width, r.height);
  QRegion region;
  region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

QRegion maskRegion(const QImage& mask) {
  if (mask.isNull()) return {};
  const QImage rgb = mask.convertToFormat(QImage::Format_RGB888);
  MaskShape shape;
  for (int y = 0; y < rgb.height(); ++y) shape.addRow(rgb.constScanLine(y), rgb.width());
  return regionOf(shape.rects());
}

}  // namespace qk5
