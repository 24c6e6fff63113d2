#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

namespace zendrik {

// Every picture of the program is drawn in code, so the static UI library
// needs no resource registration and the pictures scale with nothing but
// QPainter. Each function returns a fresh pixmap at the size named.

// The program's window icon: a chip under a programming arrow (32 x 32).
QIcon programIcon();
QPixmap programIconPixmap();
// Draws the same icon into a `size` x `size` square at the painter's origin,
// at any size (the installed icons and their SVG come from this).
void paintProgramIcon(QPainter& p, double size);

// The serial connector with its cable, shown in the message panel (32 x 32).
QPixmap connectorPicture();

// The logo of the About box (129 x 81, stretched into its place).
QPixmap aboutLogo();

// How the programmer's ten-pin cable meets the target board (577 x 346).
QPixmap wiringPicture();

// The alert dialog's information sign: a yellow i on a red disc (44 x 44).
QPixmap informationSign();

}  // namespace zendrik
