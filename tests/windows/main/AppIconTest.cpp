// SPDX-License-Identifier: MIT
#include "windows/main/AppIcon.h"
#include "base/ProgramEnd.h"
#include "lists/Settings.h"
#include "support/CountingPump.h"
#include "support/ScriptedMessageUi.h"
#include "windows/main/FMain.h"
#include "windows/main/StartUp.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The installed SVG drawn straight at size × size pixels: what every picture of the icon must
// be, pixel for pixel.
QImage svgAt(int size)
{
    QSvgRenderer renderer(QStringLiteral(MORVANE_ICON_SVG));
    // An expectation that goes on, since GoogleTest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(renderer.isValid());
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the drawing leaves the transparent parts untouched.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

// Brings a pixmap to the format svgAt() uses, so that comparing images compares pixels and not
// storage formats.
QImage asArgb(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(AppIcon, EverySizeIsDrawnFromTheSvgForItsPixelRatio)
{
    struct Case
    {
        int size;
        qreal ratio;
    };
    // Logical sizes with their pixel ratios: 24 at 1.5 must give a picture of 36 x 36 pixels, and
    // 32 at 2.0 one of 64 x 64.
    const Case cases[] = {{16, 1.0}, {32, 1.0}, {32, 2.0}, {24, 1.5}, {48, 2.0}, {256, 1.0}};
    const QIcon icon = AppIcon::icon();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.ratio);
        const int pixels = int(std::lround(c.size * c.ratio));
        const QPixmap pixmap = icon.pixmap(QSize(c.size, c.size), c.ratio);
        EXPECT_EQ(pixmap.size(), QSize(pixels, pixels));
        EXPECT_EQ(pixmap.devicePixelRatio(), c.ratio);
        EXPECT_EQ(asArgb(pixmap), svgAt(pixels));
        // The disabled picture keeps the size, but its pixels must differ from the plain drawing.
        const QPixmap disabled = icon.pixmap(QSize(c.size, c.size), c.ratio, QIcon::Disabled);
        EXPECT_EQ(disabled.size(), QSize(pixels, pixels));
        EXPECT_NE(asArgb(disabled), svgAt(pixels));
    }
    EXPECT_EQ(asArgb(AppIcon::downloadPicture()), svgAt(32));
}

TEST(AppIcon, TheDesktopsIconsAreTheSamePicture)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        // The macro holds a path pattern, and arg() puts the size into it.
        const QImage png(QStringLiteral(MORVANE_ICON_PNG).arg(size));
        EXPECT_EQ(png.size(), QSize(size, size));
        EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32_Premultiplied), svgAt(size));
    }
}

TEST(AppIcon, TheWindowAndItsDownloadButtonShowIt)
{
    StartUp::setUpApplication(*qApp);
    ProgramEnd end;
    Settings settings;
    ScriptedMessageUi ui;
    CountingPump pump;
    FMain w(settings, end, &ui, &pump);
    // 32 logical pixels at ratio 2.0 are 64 real ones, so a 32 pixel picture merely enlarged would
    // not match.
    EXPECT_EQ(asArgb(w.windowIcon().pixmap(QSize(32, 32), 2.0)), svgAt(64));

    // Matches only if the button's icon size is 32 x 32.
    EXPECT_EQ(asArgb(w.CmdStart->icon().pixmap(w.CmdStart->iconSize(), 2.0)), svgAt(64));
}

} // namespace
