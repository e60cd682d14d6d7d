#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace AppIcon {

QPixmap downloadPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);

    // The tray.
    QPainterPath tray;
    tray.moveTo(4, 20);
    tray.lineTo(4, 28);
    tray.lineTo(28, 28);
    tray.lineTo(28, 20);
    painter.setPen(QPen(QColor(0x33, 0x4d, 0x80), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tray);

    // The arrow.
    QPainterPath arrow;
    arrow.moveTo(12, 3);
    arrow.lineTo(20, 3);
    arrow.lineTo(20, 13);
    arrow.lineTo(25, 13);
    arrow.lineTo(16, 23);
    arrow.lineTo(7, 13);
    arrow.lineTo(12, 13);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(0x1f, 0x6f, 0x2f), 1.5));
    painter.setBrush(QColor(0x3c, 0xb0, 0x4f));
    painter.drawPath(arrow);
    return pixmap;
}

QIcon windowIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(downloadPicture(size));
    return icon;
}

} // namespace AppIcon
