// SPDX-License-Identifier: MIT
// Writes a generated benchmark page to a file, so that bench/run can time the headless tool's
// convert on it as a whole process:
//   write_bench_page BYTES utf-8|shift_jis|euc-jp PATH [page|dense|markup|ascii]
// The page is grown until its bytes in that encoding come to about BYTES, and its <meta> names
// the encoding it is written in. The shapes:
//   page    the page of the conversion benchmarks (BenchPage.h); the default
//   dense   paragraphs of Japanese running text, a tag every few hundred characters
//   markup  the same page as "page": attribute-heavy markup around short Japanese texts
//   ascii   English running text with a Japanese sentence now and then
#include "BenchPage.h"
#include "base/TextCodec.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

const char16_t *const kJapanese[] = {
    u"今日は朝から雨が降っていましたが、午後には晴れました。",
    u"この記事では、新しい機能の使い方をくわしく説明します。",
    u"東京都内の図書館で、古い地図の展示会が開かれています。",
    u"詳しくは下の表をご覧ください。",
    u"ひらがなとカタカナと漢字がまざった文章です。",
    u"駅から徒歩五分、営業時間は午前十時から午後七時までです。",
};

const char16_t *const kLatin[] = {
    u"The committee met on Tuesday and agreed on the budget for the next fiscal year. ",
    u"Shipping takes three to five business days; tracking numbers are sent by mail. ",
    u"Version 3.10 fixes a crash when the list holds more than a thousand entries. ",
    u"Please read the terms below before you sign up for the newsletter. ",
    u"Opening hours: 10:00-19:00, closed on the second Wednesday of each month. ",
};

// Paragraphs of running text: Japanese sentences, or Latin ones with one Japanese sentence in
// japaneseEvery (0: none but Japanese).
QString makeRunningText(qsizetype targetLength, unsigned japaneseEvery)
{
    BenchPage::Lcg rng;
    QString page;
    page.reserve(targetLength + 4096);
    page += u"<!DOCTYPE html>\r\n<html lang=\"ja\">\r\n<head>\r\n"
            u"<meta charset=\"Shift_JIS\">\r\n<title>お知らせ一覧</title>\r\n</head>\r\n<body>\r\n";
    while (page.size() < targetLength) {
        page += u"<p>";
        for (unsigned s = 8 + rng.next(16); s > 0; --s) {
            const bool japanese = japaneseEvery == 0 || rng.next(japaneseEvery) == 0;
            page += japanese ? kJapanese[rng.next(std::size(kJapanese))]
                             : kLatin[rng.next(std::size(kLatin))];
            if (rng.next(6) == 0)
                page += u"\r\n";
        }
        page += u"</p>\r\n";
    }
    page += u"</body>\r\n</html>\r\n";
    return page;
}

QString makeShape(const char *shape, qsizetype units)
{
    if (std::strcmp(shape, "dense") == 0)
        return makeRunningText(units, 0);
    if (std::strcmp(shape, "ascii") == 0)
        return makeRunningText(units, 24);
    return BenchPage::makePage(units);
}

} // namespace

int main(int argc, char **argv)
{
    const char *const encodings[] = {"utf-8", "shift_jis", "euc-jp"};
    const char *const shapes[] = {"page", "dense", "markup", "ascii"};
    const auto oneOf = [](const char *value, const auto &names) {
        for (const char *name : names) {
            if (std::strcmp(value, name) == 0)
                return true;
        }
        return false;
    };
    if ((argc != 4 && argc != 5) || !oneOf(argv[2], encodings)
        || (argc == 5 && !oneOf(argv[4], shapes))) {
        std::fprintf(stderr,
                     "usage: write_bench_page BYTES utf-8|shift_jis|euc-jp PATH "
                     "[page|dense|markup|ascii]\n");
        return 64;
    }
    const qsizetype wanted = std::atoll(argv[1]);
    const char *const encoding = argv[2];
    const char *const shape = argc == 5 ? argv[4] : "page";
    const bool utf8 = std::strcmp(encoding, "utf-8") == 0;
    const QString meta = QStringLiteral("<meta charset=\"%1\">")
                             .arg(utf8 ? QStringLiteral("UTF-8") : QString::fromLatin1(encoding));
    const TextCodec codec(std::strcmp(encoding, "euc-jp") == 0 ? "EUC-JP" : "windows-31j");
    // A first try at about 2 bytes a unit (UTF-8 and markup) or 1.5, then grown to fit.
    qsizetype units = utf8 ? wanted / 2 : wanted * 2 / 3;
    QByteArray bytes;
    for (int attempt = 0; attempt < 4; ++attempt) {
        QString page = makeShape(shape, units);
        page.replace(QStringLiteral("<meta charset=\"Shift_JIS\">"), meta);
        bytes = utf8 ? page.toUtf8() : codec.encode(page);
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
