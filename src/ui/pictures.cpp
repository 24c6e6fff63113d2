/*
 * Draws every picture of the program with QPainter, so nothing is loaded from files. A few helpers
 * shared by the public functions make a transparent canvas, a fixed-pixel font, a DIP chip, a
 * lightning bolt, a ground symbol and a junction dot. Each public function makes its own pixmap,
 * paints it with a local painter and returns it. The helpers draw with whatever pen and brush the
 * caller left set, so every drawing sets them before each shape, and the order of the shapes
 * decides which lies on top.
 */
#include "ui/pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <initializer_list>

namespace zendrik {

namespace {

// A new QPixmap's content is undefined, so it is cleared to transparent and only the drawn shapes
// show over whatever the pixmap is placed on.
QPixmap transparentPixmap(int width, int height)
{
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    return pm;
}

// Pixel sizes keep the pictures identical on every screen; the widgets that
// show them do the scaling.
QFont pictureFont(int pixelSize, bool bold = true)
{
    // The style hint lets Qt fall back to another sans-serif face where this family is not
    // installed.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// A DIP chip body with `pinsPerSide` legs left and right.
void drawChip(QPainter& p, const QRectF& body, int pinsPerSide, const QColor& bodyColour)
{
    // For the program icon's body (14 x 23, 4 pins) this gives a pitch of 5.75, legs 3.08 long and
    // max(1, 2.59) thick; the 1.0 floor keeps legs visible on very short bodies.
    const double pitch = body.height() / pinsPerSide;
    const double legLength = body.width() * 0.22;
    const double legThickness = std::max(1.0, pitch * 0.45);
    // The legs go first and the body after, so the body's 1-pixel outline covers the seam where
    // each leg meets it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 160));
    for (int i = 0; i < pinsPerSide; ++i) {
        // Each leg is centred in its own slot of height `pitch`: slot i has its centre at top +
        // pitch * (i + 0.5).
        const double y = body.top() + pitch * (i + 0.5) - legThickness / 2;
        p.drawRect(QRectF(body.left() - legLength, y, legLength, legThickness));
        p.drawRect(QRectF(body.right(), y, legLength, legThickness));
    }
    p.setBrush(bodyColour);
    p.setPen(QPen(bodyColour.darker(160), 1));
    p.drawRoundedRect(body, 1.5, 1.5);
    // Orientation notch at the top edge.
    const double notch = body.width() * 0.18;
    p.setBrush(bodyColour.lighter(180));
    p.setPen(Qt::NoPen);
    // Angles are in sixteenths of a degree, so this runs from 180° through 270°. That is the lower
    // half of a circle centred on the middle of the top edge, so the notch dips into the body.
    p.drawPie(QRectF(body.center().x() - notch, body.top() - notch, notch * 2, notch * 2), 180 * 16, 180 * 16);
}

void drawLightning(QPainter& p, const QRectF& r)
{
    // Points are fractions of `r`, so the same bolt fits any rectangle it is given.
    const QPolygonF bolt{
        QPointF(r.left() + r.width() * 0.60, r.top()),
        QPointF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.55),
        QPointF(r.left() + r.width() * 0.48, r.top() + r.height() * 0.55),
        QPointF(r.left() + r.width() * 0.35, r.bottom()),
        QPointF(r.left() + r.width() * 0.88, r.top() + r.height() * 0.40),
        QPointF(r.left() + r.width() * 0.55, r.top() + r.height() * 0.40),
    };
    p.setPen(QPen(QColor(120, 70, 0), 0.8));
    p.setBrush(QColor(255, 200, 0));
    p.drawPolygon(bolt);
}

// Ground symbol hanging from (x, y): a short lead and three shrinking bars.
void drawGround(QPainter& p, double x, double y)
{
    // Uses the painter's current pen, so callers set it first. The bars are 20, 12 and 4 pixels
    // wide, at 6, 10 and 14 below y.
    p.drawLine(QPointF(x, y), QPointF(x, y + 6));
    p.drawLine(QPointF(x - 10, y + 6), QPointF(x + 10, y + 6));
    p.drawLine(QPointF(x - 6, y + 10), QPointF(x + 6, y + 10));
    p.drawLine(QPointF(x - 2, y + 14), QPointF(x + 2, y + 14));
}

void drawDot(QPainter& p, double x, double y)
{
    // The disc is filled in the pen's colour, and the caller's brush is put back so later shapes
    // are unaffected.
    const QBrush old = p.brush();
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(x, y), 3.5, 3.5);
    p.setBrush(old);
}

}  // namespace

// Example: size 64 scales every unit by 2. save/restore keep the scale and the antialiasing hint
// from leaking into the caller's painter.
void paintProgramIcon(QPainter& p, double size)
{
    // Drawn on a 32 x 32 grid and scaled to the size asked for.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // The bolt's rectangle (8.5 to 23.5) is wider than the body (9 to 23), and it is drawn after
    // the body so it lies on top.
    drawChip(p, QRectF(9, 7, 14, 23), 4, QColor(45, 45, 55));
    drawLightning(p, QRectF(8.5, 1, 15, 28));
    p.restore();
}

QPixmap programIconPixmap()
{
    // At 32 the scale is 1, so the pixmap is the grid itself.
    QPixmap pm = transparentPixmap(32, 32);
    QPainter p(&pm);
    paintProgramIcon(p, 32);
    return pm;
}

QIcon programIcon()
{
    return QIcon(programIconPixmap());
}

QPixmap connectorPicture()
{
    QPixmap pm = transparentPixmap(32, 32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    // Cable first, so the back shell covers its end.
    QPainterPath cable;
    // The cable starts at (13, 19), inside the shell's rectangle (7.5 to 18.5 by 12.5 to 20.5), so
    // the shell hides its end.
    cable.moveTo(13, 19);
    cable.cubicTo(13, 28, 22, 24, 30, 30);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 40, 40), 4.5, Qt::SolidLine, Qt::RoundCap));
    // The same path is stroked twice, wide and dark and then narrow and light, so the cable gets a
    // dark outline.
    p.drawPath(cable);
    p.setPen(QPen(QColor(110, 110, 120), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);

    // Back shell.
    p.setPen(QPen(QColor(60, 60, 70), 1));
    // A horizontal gradient across the shell's width, lightest in the middle.
    QLinearGradient shell(7, 0, 19, 0);
    shell.setColorAt(0, QColor(120, 120, 130));
    shell.setColorAt(0.5, QColor(200, 200, 210));
    shell.setColorAt(1, QColor(110, 110, 120));
    p.setBrush(shell);
    p.drawRoundedRect(QRectF(7.5, 12.5, 11, 8), 1.5, 1.5);

    // D-shaped metal face with the nine contacts.
    const QPolygonF face{QPointF(1.5, 2.5), QPointF(24.5, 2.5), QPointF(21.5, 13.5), QPointF(4.5, 13.5)};
    // Runs over the face's vertical range (2.5 to 13.5), light at the top.
    QLinearGradient metal(0, 2, 0, 14);
    metal.setColorAt(0, QColor(230, 230, 235));
    metal.setColorAt(1, QColor(150, 150, 160));
    p.setBrush(metal);
    p.drawPolygon(face);
    // The dark insert sits inside the metal face. The pen is turned off from here on, so the
    // contacts have no outline.
    const QPolygonF insert{QPointF(4, 4.5), QPointF(22, 4.5), QPointF(20, 11.5), QPointF(6, 11.5)};
    p.setBrush(QColor(30, 30, 35));
    p.setPen(Qt::NoPen);
    p.drawPolygon(insert);
    p.setBrush(QColor(235, 200, 90));
    // Five contacts 3 apart on the upper row and four below, shifted by half a step so they fall
    // between the upper ones.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(7 + i * 3, 6.8), 0.9, 0.9);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(8.5 + i * 3, 9.4), 0.9, 0.9);
    return pm;
}

QPixmap aboutLogo()
{
    // Filled white rather than transparent, so the area outside the rounded corners is white.
    const int w = 129;
    const int h = 81;
    QPixmap pm(w, h);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, QColor(20, 60, 140));
    bg.setColorAt(1, QColor(5, 25, 70));
    p.setBrush(bg);
    p.setPen(Qt::NoPen);
    // The half-pixel offsets put the antialiased border on pixel centres.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 8, 8);

    drawChip(p, QRectF(14, 10, 22, 34), 5, QColor(30, 30, 35));
    drawLightning(p, QRectF(14, 8, 22, 38));

    p.setPen(Qt::white);
    p.setFont(pictureFont(15));
    // The chip's legs reach 36 + 22 * 0.22 = 40.84, so text starting at x 44 clears them.
    p.drawText(QRectF(44, 12, w - 48, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZENDRIK"));
    p.setPen(QColor(255, 200, 0));
    p.setFont(pictureFont(10));
    p.drawText(QRectF(44, 36, w - 48, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PSoC1 ISP"));

    p.setPen(QPen(QColor(255, 200, 0), 1.5));
    p.drawLine(QPointF(10, 56.5), QPointF(w - 10, 56.5));
    p.setPen(QColor(200, 215, 240));
    p.setFont(pictureFont(10, false));
    p.drawText(QRectF(0, 59, w, 18), Qt::AlignCenter, QStringLiteral("Device Programmer"));
    return pm;
}

QPixmap wiringPicture()
{
    // The names are measured with the same font they are drawn in (set below), so the measured
    // ends match the drawn text.
    QPixmap pm(577, 346);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Five rows 32 pixels apart, shared by the pins, their names and the wires.
    const int rowY[5] = {130, 162, 194, 226, 258};
    const double leftPinX = 140;
    const double rightPinX = 170;
    const QFont pinFont = pictureFont(13);
    const QFontMetrics pinMetrics(pinFont);

    // The connector: a housing with two columns of five pins.
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(225, 225, 225));
    p.drawRect(QRectF(120, 112, 70, 164));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(123, rowY[1] - 12, 6, rowY[2] - rowY[1] + 24));
    // Each pin is a dark 12 x 12 square with a 6 x 6 gold centre.
    for (int y : rowY) {
        for (double x : {leftPinX, rightPinX}) {
            p.setBrush(QColor(60, 60, 60));
            p.drawRect(QRectF(x - 6, y - 6, 12, 12));
            p.setBrush(QColor(230, 190, 60));
            p.drawRect(QRectF(x - 3, y - 3, 6, 6));
        }
    }
    p.setPen(Qt::black);
    p.setFont(pictureFont(11));
    p.drawText(QRectF(80, 282, 150, 16), Qt::AlignCenter, QStringLiteral("10-PIN CONNECTOR"));

    // Pin names: left column to the left of the housing, right column to the right.
    const QString leftNames[5] = {QStringLiteral("+5V"), QStringLiteral("GND"), QStringLiteral("XRES"),
                                  QStringLiteral("GND"), QStringLiteral("GND")};
    const QString rightNames[5] = {QStringLiteral("PWR-8P"), QStringLiteral("PWR-20P"), QStringLiteral("PWR-28P"),
                                   QStringLiteral("SCL"), QStringLiteral("SDA")};
    p.setFont(pinFont);
    // Wires start 4 pixels from the text itself, not from its rectangle. Example: the left
    // rectangles end at 20 + 94 = 114, so a name of width w starts at 114 - w.
    double leftNameStart[5];
    double rightNameEnd[5];
    for (int i = 0; i < 5; ++i) {
        const QRectF l(20, rowY[i] - 9, 94, 18);
        p.drawText(l, Qt::AlignRight | Qt::AlignVCenter, leftNames[i]);
        leftNameStart[i] = l.right() - pinMetrics.horizontalAdvance(leftNames[i]);
        const QRectF r(197, rowY[i] - 9, 90, 18);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, rightNames[i]);
        rightNameEnd[i] = r.left() + pinMetrics.horizontalAdvance(rightNames[i]);
    }

    // The target board: a dashed outline headed TARGET BOARD around the PSoC.
    const QRectF board(300, 14, 268, 324);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1.5, Qt::DashLine));
    p.drawRect(board);
    const QString heading = QStringLiteral("TARGET BOARD");
    p.setFont(pictureFont(13));
    // The heading is padded by 12 and painted white first, which breaks the dashed top edge (y 14)
    // so the words sit in a gap of the outline.
    const double headingWidth = QFontMetrics(p.font()).horizontalAdvance(heading) + 12;
    const QRectF headingRect(board.center().x() - headingWidth / 2, board.top() - 8, headingWidth, 16);
    p.fillRect(headingRect, Qt::white);
    p.setPen(Qt::black);
    p.drawText(headingRect, Qt::AlignCenter, heading);

    const QRectF psoc(380, 120, 150, 180);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(250, 246, 225));
    p.drawRect(psoc);
    p.setFont(pictureFont(26));
    p.drawText(QRectF(psoc.left(), 150, psoc.width(), 50), Qt::AlignCenter, QStringLiteral("PSoC"));
    p.setFont(pictureFont(11));
    // These x positions are shared by the pin labels above the PSoC and the wires that come down
    // to them.
    const double vccX = 400;
    const double gndX = 450;
    const double xresX = 500;
    p.drawText(QRectF(vccX - 20, psoc.top() + 4, 40, 14), Qt::AlignCenter, QStringLiteral("VCC"));
    p.drawText(QRectF(xresX - 24, psoc.top() + 4, 48, 14), Qt::AlignCenter, QStringLiteral("XRES"));
    p.drawText(QRectF(psoc.left() + 5, rowY[3] - 7, 50, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("P1.1"));
    p.drawText(QRectF(psoc.left() + 5, rowY[4] - 7, 50, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("P1.0"));

    // Wires. The left column's wires leave to the left and run over the top
    // of the connector, outermost for the lowest row, so no two of them cross.
    p.setBrush(Qt::NoBrush);
    // The left wires nest: row 0 turns up at x 62 and crosses at y 80, row 1 at x 46 and y 65, row
    // 2 at x 30 and y 50, so each lower row runs further out and higher.
    const QColor powerColour(200, 0, 0);
    const QColor groundColour(Qt::black);
    const QColor signalColour(0, 60, 170);
    // Each call sets its own pen and leaves it set. Flat caps and miter joins give the wires
    // square ends and corners.
    auto wire = [&](const QColor& colour, std::initializer_list<QPointF> points) {
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPolyline(QPolygonF(points));
    };
    // +5V to VCC.
    wire(powerColour, {QPointF(leftNameStart[0] - 4, rowY[0]), QPointF(62, rowY[0]), QPointF(62, 80),
                       QPointF(vccX, 80), QPointF(vccX, psoc.top())});
    // GND to the target board's ground.
    wire(groundColour, {QPointF(leftNameStart[1] - 4, rowY[1]), QPointF(46, rowY[1]), QPointF(46, 65),
                        QPointF(gndX, 65), QPointF(gndX, 88)});
    // drawGround uses the current pen, so the pen is set after the wire. The symbol hangs from the
    // GND wire's end at (450, 88).
    p.setPen(QPen(groundColour, 2));
    drawGround(p, gndX, 88);
    // XRES to the PSoC's XRES, with a 1K resistor to ground beside it.
    wire(signalColour, {QPointF(leftNameStart[2] - 4, rowY[2]), QPointF(30, rowY[2]), QPointF(30, 50),
                        QPointF(xresX, 50), QPointF(xresX, psoc.top())});
    p.setPen(QPen(signalColour, 2));
    // The junction dot sits on the XRES wire, which runs down from y 50 to the PSoC's top at 120.
    drawDot(p, xresX, 86);
    wire(signalColour, {QPointF(xresX, 86), QPointF(510, 86)});
    wire(groundColour, {QPointF(540, 86), QPointF(552, 86), QPointF(552, 94)});
    // The resistor body spans x 510 to 540 between its two leads. Its white fill is drawn after
    // the leads, so they meet its sides cleanly.
    p.setPen(QPen(groundColour, 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(510, 80, 30, 12));
    p.setBrush(Qt::NoBrush);
    drawGround(p, 552, 94);
    p.setPen(Qt::black);
    p.setFont(pictureFont(11));
    p.drawText(QRectF(510, 64, 30, 14), Qt::AlignCenter, QStringLiteral("1K"));
    // SCL to P1.1 and SDA to P1.0, straight across.
    wire(signalColour, {QPointF(rightNameEnd[3] + 4, rowY[3]), QPointF(psoc.left(), rowY[3])});
    wire(signalColour, {QPointF(rightNameEnd[4] + 4, rowY[4]), QPointF(psoc.left(), rowY[4])});
    return pm;
}

QPixmap informationSign()
{
    QPixmap pm = transparentPixmap(44, 44);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 0, 0), 1.5));
    p.setBrush(QColor(215, 20, 20));
    // A diameter of 41 inset by 1.5 keeps the 1.5-pixel outline inside the 44-pixel square.
    p.drawEllipse(QRectF(1.5, 1.5, 41, 41));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 225, 0));
    // The dot and the stem (18.5 to 25.5) are both centred on x 22, the disc's centre.
    p.drawEllipse(QPointF(22, 11.5), 4, 4);
    p.drawRoundedRect(QRectF(18.5, 18, 7, 18), 2, 2);
    return pm;
}

}  // namespace zendrik
