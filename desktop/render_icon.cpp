// SPDX-License-Identifier: MIT
// Renders the program's SVG icon to the PNG files of the desktop's icon theme:
//   morvane_render_icon SOURCE.svg OUTPUT_FOLDER NAME SIZE...
// writes OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/NAME.png for each SIZE. Each file is written under a
// temporary name and renamed into place, so a failed run leaves no PNG that looks up to date.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SOURCE.svg OUTPUT_FOLDER NAME SIZE...\n", argv[0]);
        return 64;
    }
    // Shapes are drawn into images alone: no application object, no display, no fonts.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: cannot read the SVG picture %s\n", argv[0], argv[1]);
        return 1;
    }
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size < 1 || size > 4096) {
            std::fprintf(stderr, "%s: not a size in pixels: %s\n", argv[0], qPrintable(args.at(i)));
            return 64;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
        const QString path = folder + u'/' + args.at(3) + QStringLiteral(".png");
        const QString partial = path + QStringLiteral(".new");
        if (!QDir().mkpath(folder) || !image.save(partial, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(partial));
            return 1;
        }
        QFile::remove(path);
        if (!QFile::rename(partial, path)) {
            std::fprintf(stderr, "%s: cannot rename %s\n", argv[0], qPrintable(partial));
            return 1;
        }
    }
    return 0;
}
