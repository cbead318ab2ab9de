/*
 * Paints the icon from shapes whose measures are fractions of the side, so each size is drawn
 * afresh instead of scaled from one picture. programIcon() gathers six such drawings into one
 * QIcon.
 */
#include "gui/program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace qk5 {

namespace {

const QColor kGlyph(0x00, 0xC2, 0xFF);
const QColor kBackground(0x12, 0x16, 0x1C);

}  // namespace

// Everything scales with `size`.
QImage programIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; the corners outside the rounded square stay as this fill
  // leaves them.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;

  p.setPen(Qt::NoPen);
  p.setBrush(kBackground);
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);

  // The body: a capsule standing upright, a little narrower than tall.
  const QRectF body(s * 0.28, s * 0.14, s * 0.44, s * 0.72);
  // The stroke is 4.16 pixels at size 64 and 1.04 at 16; below about 15.4 the floor of 1 takes
  // over.
  const qreal line = std::max<qreal>(1.0, s * 0.065);
  p.setPen(QPen(kGlyph, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(body, body.width() / 2, body.width() / 2);

  // The split between the two buttons and the wheel.
  const qreal midX = body.center().x();
  const qreal buttonsEnd = body.top() + body.height() * 0.40;
  p.drawLine(QPointF(midX, body.top() + line * 0.5), QPointF(midX, buttonsEnd));
  p.drawLine(QPointF(body.left() + line * 0.5, buttonsEnd),
             QPointF(body.right() - line * 0.5, buttonsEnd));
  p.setPen(Qt::NoPen);
  p.setBrush(kGlyph);
  const qreal wheelW = s * 0.07;
  p.drawRoundedRect(
      QRectF(midX - wheelW / 2, body.top() + body.height() * 0.12, wheelW, body.height() * 0.16),
      wheelW / 2, wheelW / 2);
  // Painting must end before the image is handed back, as the painter outlives the return
  // statement.
  p.end();
  return image;
}

// QPixmap needs a running GUI application, so this does too, unlike programIconImage().
QIcon programIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64})
    icon.addPixmap(QPixmap::fromImage(programIconImage(size)));
  return icon;
}

}  // namespace qk5
