// SPDX-License-Identifier: MIT
#include "widgets/Twips.h"

#include <QWidget>

#include <cmath>

namespace Twips {

int toPixels(int twips, qreal logicalDpi)
{
    // Rounds to the nearest pixel, halves away from zero: 100 twips at 96 dpi are 6.67, so 7.
    return static_cast<int>(std::lround(twips * logicalDpi / 1440.0));
}

int fromPixels(int pixels, qreal logicalDpi)
{
    // Rounding makes the way back inexact: at 96 dpi 100 twips become 7 pixels, which give 105
    // twips.
    return static_cast<int>(std::lround(pixels * 1440.0 / logicalDpi));
}

QRect toPixels(const QWidget *widget, int left, int top, int width, int height)
{
    const qreal dx = widget->logicalDpiX();
    const qreal dy = widget->logicalDpiY();
    return QRect(toPixels(left, dx), toPixels(top, dy), toPixels(width, dx), toPixels(height, dy));
}

void place(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(toPixels(control, left, top, width, height));
}

void placeWhole(QWidget *control, int left, int top, int width, int height)
{
    QRect where = toPixels(control, left, top, width, height);
    const QSize needed = control->sizeHint();
    if (needed.height() > where.height()) {
        // setTop moves the top edge and keeps the bottom, so the height is set after it: top 10,
        // height 20 and needed 30 give centre 20, top 5, height 30.
        const int centre = where.top() + where.height() / 2;
        where.setTop(centre - needed.height() / 2);
        where.setHeight(needed.height());
    }
    if (needed.width() > where.width())
        where.setWidth(needed.width());
    control->setGeometry(where);
}

} // namespace Twips
