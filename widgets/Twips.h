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

} // namespace Twips
