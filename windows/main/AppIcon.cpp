// SPDX-License-Identifier: MIT
#include "windows/main/AppIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace AppIcon {

namespace {

// Draws the SVG at exactly the pixels asked for. Other modes than Normal (a disabled button)
// are made from that pixmap the way the style makes them for any other icon.
class SvgIconEngine final : public QIconEngine
{
public:
    // Sizes are logical here and device pixels in pixmap(): a 32×32 rect at ratio 2 asks for a
    // 64×64 pixmap, which then lands pixel for pixel in the rect. Without a paint device the ratio
    // counts as 1.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pixmap = this->pixmap(rect.size() * ratio, mode, state);
        // Set on this local copy only; the pixmap in the cache keeps its ratio of 1.
        pixmap.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, pixmap);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty())
            return QPixmap();
        // The state is not part of the key because the on and off pictures are the same.
        const QString key = QStringLiteral("morvane-icon-%1x%2-%3")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode));
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap))
            return pixmap;
        pixmap = QPixmap::fromImage(render(size));
        // Style and palette need a QApplication; without one, every mode gets the Normal picture.
        if (mode != QIcon::Normal && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap styled
                = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
            if (!styled.isNull())
                pixmap = styled;
        }
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // The engine holds no data, so a new one equals a copy.
    QIconEngine *clone() const override { return new SvgIconEngine; }
    QString key() const override { return QStringLiteral("morvane-svg"); }

private:
    static QImage render(const QSize &size)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialized pixels, which would show through wherever the SVG paints
        // nothing.
        image.fill(Qt::transparent);
        QSvgRenderer renderer(svgPath());
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        return image;
    }
};

} // namespace

QString svgPath()
{
    return QStringLiteral(":/morvane/morvane.svg");
}

QPixmap downloadPicture(int size)
{
    // The fixed ratio of 1.0 makes size a count of real pixels, whatever the screen's scale.
    return icon().pixmap(QSize(size, size), 1.0);
}

QIcon icon()
{
    // QIcon takes ownership of the engine.
    return QIcon(new SvgIconEngine);
}

} // namespace AppIcon
