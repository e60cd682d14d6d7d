// SPDX-License-Identifier: MIT
// Writes the text of each page, in one of the text modes, for scoring the extraction against a
// marked set of pages (scripts/score-extraction):
//
//   extract_texts full|article|raw OUT_DIR PAGE.html[.gz]...
//
// Each page (UTF-8, gzip-compressed or not) becomes OUT_DIR/<name>.txt, UTF-8, its name the
// page's file name up to the first dot.
#include "base/EventPump.h"
#include "run/Df.h"
#include "text/PageText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

class NoOpPump : public EventPump
{
public:
    void DoEvents() override {}
    void DoEventsFor(qint64) override {}
};

QByteArray readPage(const QString &path)
{
    QByteArray bytes;
    gzFile in = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!in)
        return bytes;
    char buffer[65536];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    gzclose(in);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: extract_texts full|article|raw OUT_DIR PAGE...\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    const QDir out(QString::fromLocal8Bit(argv[2]));
    NoOpPump pump;
    for (int i = 3; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QString html = QString::fromUtf8(readPage(path));
        QString text;
        if (mode == "full")
            text = PageText::fullText(html);
        else if (mode == "article")
            text = PageText::articleText(html);
        else
            text = Df::HtmlToText(html, pump);
        QFile file(
            out.filePath(QFileInfo(path).fileName().section(u'.', 0, 0) + QLatin1String(".txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
            std::fprintf(stderr, "extract_texts: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
