// SPDX-License-Identifier: MIT
// Writes the generated benchmark page (BenchPage.h) to a file, so that bench/run can time the
// headless tool's convert on it as a whole process:
//   write_bench_page BYTES utf-8|shift_jis PATH
// The page is grown until its bytes in that encoding come to about BYTES, and its <meta> names
// the encoding it is written in.
#include "BenchPage.h"
#include "base/TextCodec.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 4
        || (std::strcmp(argv[2], "utf-8") != 0 && std::strcmp(argv[2], "shift_jis") != 0)) {
        std::fprintf(stderr, "usage: write_bench_page BYTES utf-8|shift_jis PATH\n");
        return 64;
    }
    const qsizetype wanted = std::atoll(argv[1]);
    const bool utf8 = std::strcmp(argv[2], "utf-8") == 0;
    // Bytes per unit of the page: about 2 in UTF-8 and 1.5 in Shift_JIS; grown from a first try.
    qsizetype units = utf8 ? wanted / 2 : wanted * 2 / 3;
    QByteArray bytes;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString page = BenchPage::makePage(units);
        if (utf8)
            page.replace(QStringLiteral("<meta charset=\"Shift_JIS\">"),
                         QStringLiteral("<meta charset=\"UTF-8\">"));
        bytes = utf8 ? page.toUtf8() : TextCodec("windows-31j").encode(page);
        if (bytes.size() >= wanted * 99 / 100 && bytes.size() <= wanted * 101 / 100)
            break;
        units = qsizetype(double(units) * double(wanted) / double(bytes.size()));
    }
    QFile file(QString::fromLocal8Bit(argv[3]));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "write_bench_page: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
