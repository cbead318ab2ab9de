/*
 * Paints the skin's pictures as QImages from the shared description: window pages, menus, the
 * warning window and black-on-white masks for the rounded windows. paintPage() works back to
 * front: background, header frame, panels and page drawings, then the page's elements through
 * drawElement(), and the header elements last. One picture shows its elements all in the same
 * State, so a page takes one call per state. The small draw functions share one QPainter; they set
 * the pen and brush they need and may leave them changed, while clips, transforms and render hints
 * are put back.
 */
#include "skin_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "skin_description.h"

namespace skingen {

namespace {

// One palette, one set of radii and strokes.
const QColor kBackgroundTop(0x10, 0x13, 0x17);
const QColor kBackgroundBottom(0x16, 0x1A, 0x20);
const QColor kPanel(0x1C, 0x21, 0x29);
const QColor kPanelBorder(0x2A, 0x31, 0x3C);
const QColor kRim(0x33, 0x3B, 0x48);
const QColor kControl(0x23, 0x2A, 0x34);
const QColor kControlOver(0x2B, 0x35, 0x42);
const QColor kControlBorder(0x34, 0x3D, 0x4A);
const QColor kInset(0x0E, 0x11, 0x16);
const QColor kMuted(0x4A, 0x55, 0x65);
const QColor kAccent(0x00, 0xC2, 0xFF);
const QColor kAccentDown(0x00, 0x86, 0xB3);
const QColor kAccentShadow(0x00, 0x55, 0x73);
const QColor kCellFill(0x15, 0x1A, 0x21);
const QColor kCellFrame(0x3A, 0x43, 0x50);
constexpr double kButtonRadius = 6;
constexpr double kStepRadius = 4;
// Used for the mask, the rim and the header band, so the drawn edge follows the corner that the
// mask marks.
constexpr double kWindowRadius = 16;
constexpr double kWarningRadius = 12;

QRectF rectOf(const Element& e) {
  return QRectF(e.x, e.y, e.width, e.height);
}

QColor withAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

void roundedBox(QPainter& p, const QRectF& r, double radius, const QColor& fill,
                const QColor& border, double stroke) {
  p.setPen(QPen(border, stroke));
  p.setBrush(fill);
  // Qt centres a stroke on its path. Moving the path in by half the stroke keeps the outer edge on
  // r: a border of 1 at x = 24 is centred on 24.5 and fills pixel column 24 exactly.
  const double inset = stroke / 2;
  p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
}

// A push button or a step: resting, outlined in the accent, or filled and
// pressed by one pixel.
void drawButton(QPainter& p, const QRectF& r, State s, double radius) {
  switch (s) {
    case State::Normal:
      roundedBox(p, r, radius, kControl, kControlBorder, 1);
      break;
    case State::Over:
      roundedBox(p, r, radius, kControlOver, kAccent, 1.5);
      break;
    case State::Down:
      roundedBox(p, r, radius, kAccentDown, kAccent, 1);
      // A shadow in the second pixel row, just under the border, makes the button look sunk. It
      // stops one radius short of both sides to stay off the rounded corners.
      p.setPen(QPen(kAccentShadow, 1));
      p.drawLine(QPointF(r.left() + radius, r.top() + 1.5),
                 QPointF(r.right() - radius, r.top() + 1.5));
      break;
  }
}

void drawTab(QPainter& p, const QRectF& r, State s) {
  const double bar = s == State::Down ? 3 : 2;
  if (s != State::Normal) {
    QPainterPath top;
    // Stretching the shape 8 pixels below the tab pushes its lower rounded corners outside the
    // clip, so only the upper ones appear round.
    top.addRoundedRect(r.adjusted(0, 0, 0, 8), kButtonRadius, kButtonRadius);
    p.save();
    p.setClipRect(r);
    p.fillPath(top, s == State::Down ? kPanel : withAlpha(Qt::white, 10));
    p.restore();
  }
  p.fillRect(QRectF(r.left(), r.bottom() - bar, r.width(), bar),
             s == State::Normal ? kPanelBorder : kAccent);
  if (s == State::Down) {
    // Fades upwards over the 10 pixels above the bar. A tab from y 94 to 128 has its Down bar at
    // 125 to 128 and the glow at 115 to 125.
    QLinearGradient glow(r.left(), r.bottom() - bar, r.left(), r.bottom() - bar - 10);
    glow.setColorAt(0, withAlpha(kAccent, 70));
    glow.setColorAt(1, withAlpha(kAccent, 0));
    p.fillRect(QRectF(r.left(), r.bottom() - bar - 10, r.width(), 10), glow);
  }
}

// Soft disc, strongest at c and fully transparent at the radius, so no edge shows. It leaves the
// painter without a pen and with the gradient as brush; callers that go on drawing must set their
// own brush afterwards.
void drawGlow(QPainter& p, const QPointF& c, double radius, const QColor& color, int alpha) {
  QRadialGradient g(c, radius);
  g.setColorAt(0, withAlpha(color, alpha));
  g.setColorAt(1, withAlpha(color, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(c, radius, radius);
}

void drawSwitch(QPainter& p, const QRectF& r, State s) {
  const double radius = r.height() / 2;
  // The light stays at the left end in all three states and only its colour changes. The cases
  // below choose the brush for it; the shared code at the end draws it.
  const QPointF light(r.left() + radius, r.center().y());
  switch (s) {
    case State::Normal:
      roundedBox(p, r, radius, kInset, kControlBorder, 1);
      p.setBrush(kMuted);
      break;
    case State::Over:
      roundedBox(p, r, radius, kControl, kAccent, 1.5);
      p.setBrush(kAccent.darker(150));
      break;
    case State::Down:
      roundedBox(p, r, radius, kAccentDown, kAccent, 1);
      // The glow has to come before setBrush(), since it would replace the brush that fills the
      // light.
      drawGlow(p, light, radius - 1, Qt::white, 120);
      p.setBrush(Qt::white);
      break;
  }
  p.setPen(Qt::NoPen);
  p.drawEllipse(light, 4, 4);
}

void drawRadio(QPainter& p, const QRectF& r, State s) {
  // The 2 leaves room for the ring's stroke: a 24-pixel box gives radius 10 and an outer edge of
  // 11. The inner dot then has radius 5; a box of 14 pixels or less would leave nothing for it.
  const double radius = std::min(r.width(), r.height()) / 2 - 2;
  const QPointF c = r.center();
  p.setBrush(kInset);
  p.setPen(QPen(s == State::Normal ? kMuted : kAccent, 2));
  p.drawEllipse(c, radius, radius);
  if (s == State::Down) {
    drawGlow(p, c, radius, kAccent, 110);
    p.setBrush(kAccent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, radius - 5, radius - 5);
  }
}

// The program fills a cell from (x + 1, y + 1), width - 2, height - 1, so the
// frame's left, top and right lines stay visible around the colour.
void drawCell(QPainter& p, const Element& e, State s) {
  const QColor frame = s == State::Normal ? kCellFrame : kAccent;
  const QColor fill = s == State::Normal ? kCellFill
                      : s == State::Over ? kControlOver
                                         : kAccentDown;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // Paints the whole rectangle in the frame colour, then covers all but a one-pixel rim, so a 42 x
  // 24 cell has 40 x 22 inside.
  p.fillRect(e.x, e.y, e.width, e.height, frame);
  p.fillRect(e.x + 1, e.y + 1, e.width - 2, e.height - 2, fill);
  p.restore();
}

void drawChevron(QPainter& p, const QPointF& c, const QColor& color, bool pointsRight) {
  QPainterPath v;
  if (pointsRight) {
    v.moveTo(c + QPointF(-2, -5));
    v.lineTo(c + QPointF(3, 0));
    v.lineTo(c + QPointF(-2, 5));
  } else {
    v.moveTo(c + QPointF(-5, -2));
    v.lineTo(c + QPointF(0, 3));
    v.lineTo(c + QPointF(5, -2));
  }
  // Without a brush the open path stays a plain angle; Qt would otherwise fill it as if it were
  // closed.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(v);
}

void drawSlot(QPainter& p, const QRectF& r, State s) {
  switch (s) {
    case State::Normal:
      roundedBox(p, r, kButtonRadius, kInset, kControlBorder, 1);
      break;
    case State::Over:
      roundedBox(p, r, kButtonRadius, kControl, kAccent, 1.5);
      break;
    case State::Down:
      roundedBox(p, r, kButtonRadius, kAccentDown, kAccent, 1);
      break;
  }
  drawChevron(p, QPointF(r.right() - 14, r.center().y()),
              s == State::Normal ? kMuted
              : s == State::Over ? kAccent
                                 : Qt::white,
              false);
}

void drawCompanion(QPainter& p, const QRectF& r, State s) {
  const QPointF c = r.center();
  // Drawn first so that the ring and the dot lie on top. An 18-pixel marker gives a glow of radius
  // 9, which shows as a halo around the ring.
  if (s != State::Normal) drawGlow(p, c, r.width() / 2, kAccent, 150);
  p.setBrush(s == State::Normal ? kInset : kAccentDown);
  p.setPen(QPen(s == State::Normal ? kMuted : kAccent, 1.5));
  p.drawEllipse(c, 5, 5);
  p.setPen(Qt::NoPen);
  p.setBrush(s == State::Normal ? kMuted : Qt::white);
  p.drawEllipse(c, 2, 2);
}

void drawSlider(QPainter& p, const QRectF& r, State s) {
  // The visible track is 6 pixels high through the middle of the element: a box from y 320 to 342
  // has it at 328 to 334. The Down glow uses the full height.
  const QRectF track(r.left(), r.center().y() - 3, r.width(), 6);
  switch (s) {
    case State::Normal:
      roundedBox(p, track, 3, kPanelBorder, kPanelBorder, 1);
      break;
    case State::Over:
      roundedBox(p, track, 3, kControlOver, kAccent, 1);
      break;
    case State::Down: {
      QLinearGradient glow(r.topLeft(), r.bottomLeft());
      glow.setColorAt(0, withAlpha(kAccent, 0));
      glow.setColorAt(0.5, withAlpha(kAccent, 60));
      glow.setColorAt(1, withAlpha(kAccent, 0));
      p.fillRect(r, glow);
      roundedBox(p, track, 3, kAccent, kAccent, 1);
      break;
    }
  }
}

void drawReadout(QPainter& p, const QRectF& r) {
  roundedBox(p, r, kStepRadius, kInset, kPanelBorder, 1);
}

void drawElement(QPainter& p, const Element& e, State s) {
  const QRectF r = rectOf(e);
  switch (e.look) {
    case Look::Button:
      drawButton(p, r, s, kButtonRadius);
      break;
    case Look::Step:
      drawButton(p, r, s, kStepRadius);
      break;
    case Look::Tab:
      drawTab(p, r, s);
      break;
    case Look::Switch:
      drawSwitch(p, r, s);
      break;
    case Look::Radio:
      drawRadio(p, r, s);
      break;
    case Look::Cell:
      drawCell(p, e, s);
      break;
    case Look::Slot:
      drawSlot(p, r, s);
      break;
    case Look::Companion:
      drawCompanion(p, r, s);
      break;
    case Look::Slider:
      drawSlider(p, r, s);
      break;
    case Look::Readout:
      drawReadout(p, r);
      break;
    // These looks have no graphics of their own here. paintPage() paints the preview directly, and
    // None marks list positions without an element.
    case Look::None:
    case Look::Label:
    case Look::Caption:
    case Look::Preview:
    case Look::Message:
      break;
  }
}

void drawBackground(QPainter& p, int width, int height, double radius) {
  QLinearGradient g(0, 0, 0, height);
  g.setColorAt(0, kBackgroundTop);
  g.setColorAt(1, kBackgroundBottom);
  // Fills the full rectangle, corners included; the rounding comes from the rim alone, and the
  // masks tell which corner pixels lie outside the window.
  p.fillRect(0, 0, width, height, g);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kRim, 1));
  p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), radius, radius);
}

void drawPanel(QPainter& p, const QRectF& r, double dividerY) {
  roundedBox(p, r, 10, kPanel, kPanelBorder, 1);
  p.setPen(QPen(kPanelBorder, 1));
  // dividerY is a window coordinate, not an offset into the panel. Adding 0.5 puts the one-pixel
  // line on a pixel centre, so smoothing does not smear it over two rows.
  p.drawLine(QPointF(r.left() + 12, dividerY + 0.5), QPointF(r.right() - 12, dividerY + 0.5));
}

// The header row shared by all pages: a logo mark, a band behind the window
// buttons and a line under the tabs.
void drawHeaderFrame(QPainter& p) {
  QLinearGradient band(0, 0, 0, 46);
  band.setColorAt(0, QColor(0x17, 0x1C, 0x23));
  band.setColorAt(1, QColor(0x12, 0x16, 0x1B));
  QPainterPath top;
  // The shape is taller than the clip, so the band follows the window's rounded upper corners but
  // ends in a straight edge at y = 46.
  top.addRoundedRect(QRectF(1, 1, kWindowWidth - 2, 60), kWindowRadius, kWindowRadius);
  p.save();
  p.setClipRect(QRectF(0, 0, kWindowWidth, 46));
  p.fillPath(top, band);
  p.restore();
  p.setPen(QPen(kPanelBorder, 1));
  p.drawLine(QPointF(16, 45.5), QPointF(kWindowWidth - 16, 45.5));
  p.drawLine(QPointF(16, 131.5), QPointF(kWindowWidth - 16, 131.5));
  // Logo: a stylised mouse outline with an accent wheel.
  const QRectF logo(26, 13, 18, 24);
  p.setPen(QPen(kAccent, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(logo, 9, 9);
  p.drawLine(QPointF(logo.center().x(), logo.top() + 4),
             QPointF(logo.center().x(), logo.top() + 9));
  // Separator between the profile group and the file commands.
  p.setPen(QPen(kPanelBorder, 1));
  p.drawLine(QPointF(566.5, 54), QPointF(566.5, 80));
  // A second separator, in the gap between Hide, which ends at 252, and the profile caption, which
  // begins at 264.
  p.drawLine(QPointF(258.5, 54), QPointF(258.5, 80));
}

// The mouse, top view, in a 160 x 260 drawing scaled to `scale` at `origin`.
// `light` colours its light strip; invalid draws it unlit.
void drawMouse(QPainter& p, QPointF origin, double scale, QColor light) {
  // Up to restore() the numbers are drawing units, pen widths included, so strokes grow with the
  // scale. kMarkerPoints aims at the button shapes drawn here; moving one means moving its marker
  // point too.
  p.save();
  p.translate(origin);
  p.scale(scale, scale);
  QPainterPath body;
  body.moveTo(80, 0);
  body.cubicTo(128, 0, 150, 38, 152, 100);
  body.cubicTo(156, 168, 150, 228, 112, 254);
  body.cubicTo(96, 262, 64, 262, 48, 254);
  body.cubicTo(10, 228, 4, 168, 8, 100);
  body.cubicTo(10, 38, 32, 0, 80, 0);

  const bool lit = light.isValid();
  if (lit) {
    // Glow around the body.
    for (int i = 6; i >= 1; --i) {
      // Six strokes, 18 down to 3 units wide and each nearly transparent, add up. Close to the
      // outline all six overlap, while 8 units away only the widest reaches, so the light fades
      // outwards. The shell filled next hides the inner half.
      p.setPen(QPen(withAlpha(light, 14), i * 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPath(body);
    }
  }
  QLinearGradient shell(0, 0, 0, 260);
  shell.setColorAt(0, QColor(0x2A, 0x31, 0x3C));
  shell.setColorAt(1, QColor(0x1A, 0x1F, 0x26));
  p.setBrush(shell);
  p.setPen(QPen(QColor(0x55, 0x60, 0x70), 1.5));
  p.drawPath(body);

  // Side buttons on the left flank.
  p.setBrush(QColor(0x22, 0x28, 0x31));
  p.setPen(QPen(QColor(0x55, 0x60, 0x70), 1.2));
  p.drawRoundedRect(QRectF(3, 114, 16, 30), 6, 6);
  p.drawRoundedRect(QRectF(3, 152, 16, 30), 6, 6);

  // Button split and the edge of the two main buttons.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x0E, 0x11, 0x16), 2));
  p.drawLine(QPointF(80, 2), QPointF(80, 22));
  p.drawLine(QPointF(80, 108), QPointF(80, 122));
  QPainterPath edge;
  edge.moveTo(9, 118);
  edge.quadTo(80, 136, 151, 118);
  p.drawPath(edge);

  // Wheel with ribs, and the DPI button behind it.
  p.setBrush(QColor(0x12, 0x15, 0x1A));
  p.setPen(QPen(QColor(0x60, 0x6C, 0x7C), 1.2));
  p.drawRoundedRect(QRectF(71, 24, 18, 46), 8, 8);
  p.setPen(QPen(QColor(0x3A, 0x43, 0x50), 1));
  for (int y = 30; y < 66; y += 5) p.drawLine(QPointF(74, y), QPointF(86, y));
  p.setBrush(QColor(0x20, 0x26, 0x2E));
  p.setPen(QPen(QColor(0x60, 0x6C, 0x7C), 1.2));
  p.drawRoundedRect(QRectF(73, 84, 14, 22), 4, 4);

  // Light strip around the palm and the logo.
  QPainterPath strip;
  strip.moveTo(22, 196);
  strip.cubicTo(34, 240, 60, 250, 80, 250);
  strip.cubicTo(100, 250, 126, 240, 138, 196);
  const QColor stripColor = lit ? light : QColor(0x2C, 0x33, 0x3E);
  if (lit) {
    // The wide translucent stroke goes under the solid 3-unit line and gives the lit strip a soft
    // border.
    p.setPen(QPen(withAlpha(light, 60), 10, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(strip);
  }
  p.setPen(QPen(stripColor, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(strip);
  if (lit) {
    drawGlow(p, QPointF(80, 180), 26, light, 120);
    drawGlow(p, QPointF(80, 47), 16, light, 90);
  }
  // Needed when lit, because the gradient brush left by drawGlow() would otherwise fill the logo's
  // circle.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(lit ? light.lighter(130) : QColor(0x3A, 0x43, 0x50), 2));
  p.drawEllipse(QPointF(80, 180), 11, 11);
  p.drawLine(QPointF(80, 172), QPointF(80, 184));
  p.restore();
}

void drawLeaderLines(QPainter& p, const SkinDescription& d) {
  p.setBrush(Qt::NoBrush);
  for (int b = 0; b < kButtonCount; ++b) {
    // Marker and name of button b share the offset b in their runs. For button 0 the line goes
    // from the marker's centre (120, 225) to the elbow (260, 187) and on to (296, 187), 4 pixels
    // before the name.
    const Element& marker = d.main[indexIn(kButtonMarkers, b)];
    const Element& caption = d.main[indexIn(kButtonNames, b)];
    const QPointF from(marker.x + marker.width / 2.0, marker.y + marker.height / 2.0);
    const double y = caption.y + caption.height / 2.0;
    const QPointF elbow(caption.x - 40, y);
    const QPointF to(caption.x - 4, y);
    p.setPen(QPen(QColor(0x3E, 0x48, 0x56), 1));
    p.drawLine(from, elbow);
    p.drawLine(elbow, to);
    p.setPen(Qt::NoPen);
    p.setBrush(kMuted);
    p.drawEllipse(to, 2, 2);
    p.setBrush(Qt::NoBrush);
  }
}

void drawPlaces(QPainter& p, const SkinDescription& d) {
  for (const Place& pl : d.places) {
    const QRectF r(pl.x, pl.y, pl.width, pl.height);
    p.setPen(QPen(QColor(0x08, 0x0A, 0x0D), 2));
    p.setBrush(Qt::black);
    // Both frames lie outside the place, so its own area stays pure black. This 2-pixel stroke
    // covers the distances 0 to 2 from the edge, and the thin line after it covers 2 to 3.
    p.drawRect(r.adjusted(-1, -1, 1, 1));
    p.setPen(QPen(kPanelBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(-2.5, -2.5, 2.5, 2.5));
  }
}

QImage newCanvas(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so it is filled before use. RGB32 carries no
  // transparency; the window corners are described by the mask pictures instead.
  image.fill(Qt::black);
  return image;
}

}  // namespace

QColor levelColor(int level) {
  static const QColor colors[4] = {QColor(0, 0, 255), QColor(255, 0, 255), QColor(255, 0, 0),
                                   QColor(128, 0, 255)};
  // Keeping the low two bits wraps the level into 0 to 3, so 4 gives the first colour again and no
  // index leaves the table.
  return colors[level & 3];
}

QImage paintMainMask() {
  QImage image = newCanvas(kWindowWidth, kWindowHeight);
  image.fill(Qt::white);
  QPainter p(&image);
  // Smoothing stays off, its default, so the mask holds only pure black inside and pure white in
  // the corners.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRoundedRect(QRectF(0, 0, kWindowWidth, kWindowHeight), kWindowRadius, kWindowRadius);
  return image;
}

// The light argument affects the Color page alone, where an invalid colour gives an unlit mouse;
// the Main page's mouse is lit in the accent colour.
QImage paintPage(Page page, State state, QColor light) {
  const SkinDescription& d = description();
  QImage image = newCanvas(kWindowWidth, kWindowHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  drawBackground(p, kWindowWidth, kWindowHeight, kWindowRadius);
  drawHeaderFrame(p);
  switch (page) {
    case Page::Main:
      drawPanel(p, QRectF(24, 136, 752, 274), 167);
      drawPanel(p, QRectF(24, 414, 752, 172), 443);
      drawMouse(p, QPointF(d.mouseX, d.mouseY), d.mouseScale, kAccent);
      // Drawn before the elements so that the markers cover the start of the lines at their
      // centres.
      drawLeaderLines(p, d);
      // The main list begins with the header's 20 elements. Starting at 20 skips them here,
      // because they are drawn after the switch, whichever page it is.
      for (std::size_t i = indexIn(kHeader, kHeader.count); i < d.main.size(); ++i)
        drawElement(p, d.main[i], state);
      break;
    case Page::Advanced:
      drawPanel(p, QRectF(24, 136, 372, 450), 167);
      drawPanel(p, QRectF(404, 136, 372, 450), 167);
      drawPlaces(p, d);
      for (const Element& e : d.advanced) drawElement(p, e, state);
      break;
    case Page::Color: {
      drawPanel(p, QRectF(24, 136, 400, 450), 167);
      drawPanel(p, QRectF(432, 136, 344, 450), 167);
      const Element& preview = d.color[11];
      // The radius is half the box's height, 200 pixels, and the outer colour equals the panel's,
      // so the stage fades into the panel around it.
      QRadialGradient stage(rectOf(preview).center(), preview.height / 2.0);
      stage.setColorAt(0, QColor(0x22, 0x28, 0x31));
      stage.setColorAt(1, kPanel);
      p.fillRect(rectOf(preview), stage);
      drawMouse(p, QPointF(d.previewX, d.previewY), d.previewScale, light);
      // The level colours as a bar of four swatches above their names.
      for (int level = 0; level < 4; ++level)
        p.fillRect(QRectF(448 + 78 * level + 2, 476, 74, 8), levelColor(level));
      for (const Element& e : d.color) drawElement(p, e, state);
      break;
    }
  }
  for (int i = 0; i < kHeader.count; ++i) drawElement(p, d.main[indexIn(kHeader, i)], state);
  return image;
}

QImage paintMenu(int rows, bool withSubmenuMarks, State state) {
  // The extra pixel row holds the bottom border: 10 rows of 30 give a height of 301, and the
  // outline's lower line falls on the last pixel row.
  QImage image = newCanvas(kMenuRowWidth, rows * kMenuRowHeight + 1);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillRect(image.rect(), kPanel);
  for (int r = 0; r < rows; ++r) {
    const QRectF band(0, r * kMenuRowHeight, kMenuRowWidth, kMenuRowHeight);
    if (state == State::Over) {
      p.fillRect(band, kControlOver);
      p.fillRect(QRectF(band.left(), band.top(), 3, band.height()), kAccent);
    } else if (state == State::Down) {
      p.fillRect(band, kAccentDown);
      p.fillRect(QRectF(band.left(), band.top(), band.width(), 1), kAccentShadow);
    }
    p.fillRect(QRectF(8, band.bottom() - 1, kMenuRowWidth - 16, 1), kPanelBorder);
    // Marks begin at the seventh row, so a ten-row menu gets four and a menu of six rows or fewer
    // gets none.
    if (withSubmenuMarks && r >= 6)
      drawChevron(p, QPointF(kMenuRowWidth - 14, band.center().y()),
                  state == State::Normal ? kMuted : Qt::white, true);
  }
  p.setPen(QPen(kPanelBorder, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0.5, 0.5, kMenuRowWidth - 1, rows * kMenuRowHeight));
  return image;
}

QImage paintWarningMask() {
  QImage image = newCanvas(kWarningWidth, kWarningHeight);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRoundedRect(QRectF(0, 0, kWarningWidth, kWarningHeight), kWarningRadius, kWarningRadius);
  return image;
}

QImage paintWarning(State state) {
  const SkinDescription& d = description();
  QImage image = newCanvas(kWarningWidth, kWarningHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  drawBackground(p, kWarningWidth, kWarningHeight, kWarningRadius);
  // Warning symbol: an accent triangle with a bar and a dot.
  const QPointF c(52, 70);
  drawGlow(p, c, 40, kAccent, 40);
  QPainterPath triangle;
  triangle.moveTo(c + QPointF(0, -24));
  triangle.lineTo(c + QPointF(26, 20));
  triangle.lineTo(c + QPointF(-26, 20));
  triangle.closeSubpath();
  p.setPen(QPen(kAccent, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(withAlpha(kAccent, 30));
  p.drawPath(triangle);
  p.setPen(QPen(kAccent, 3.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(0, -10), c + QPointF(0, 5));
  // A point drawn with a wide round-capped pen comes out as a filled dot, here 3.5 pixels across
  // like the bar above it.
  p.drawPoint(c + QPointF(0, 13));
  p.setPen(QPen(kPanelBorder, 1));
  p.drawLine(QPointF(96, 126.5), QPointF(kWarningWidth - 24, 126.5));
  // Elements 0 and 1 are the buttons, the only part of this picture that changes with the state;
  // the message at index 2 has no graphics to draw.
  for (std::size_t i = 0; i < 2; ++i) drawElement(p, d.warning[i], state);
  return image;
}

}  // namespace skingen
