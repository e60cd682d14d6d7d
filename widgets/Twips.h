// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>

class QWidget;

// Window layouts are designed in twips: 1,440 to the logical inch, so 15 to a pixel at 96 dpi.
namespace Twips {

int toPixels(int twips, qreal logicalDpi);
int fromPixels(int pixels, qreal logicalDpi);
// A rectangle in twips, in the pixels of the screen that `widget` is on.
QRect toPixels(const QWidget *widget, int left, int top, int width, int height);
// Places a child control at its designed position and size.
void place(QWidget *control, int left, int top, int width, int height);
// The same, made at least as large as the control's text needs in the font it has here: a
// taller control stays centred on its designed line, a wider one grows to the right.
void placeWhole(QWidget *control, int left, int top, int width, int height);

} // namespace Twips
