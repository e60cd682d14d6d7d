// SPDX-License-Identifier: MIT
#pragma once

// The page the conversion benchmarks convert: generated, of about a given number of UTF-16 code
// units, shaped like a real downloaded page (a head with script and style, attribute-heavy
// markup, Japanese text, mixed CR LF and bare LF line breaks, TAB and blank indentation, empty
// lines), and the same at every run.
#include "base/EventPump.h"
#include "run/Df.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>

namespace BenchPage {

// A fixed linear congruential generator, so that every run converts the same page.
class Lcg
{
public:
    unsigned next(unsigned bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>((m_state >> 33) % bound);
    }

private:
    std::uint64_t m_state = 0x4d6f7276616e65ULL;
};

inline QString makePage(qsizetype targetLength)
{
    static const char16_t *const kSentences[] = {
        u"今日は朝から雨が降っていましたが、午後には晴れました。",
        u"この記事では、新しい機能の使い方をくわしく説明します。",
        u"東京都内の図書館で、古い地図の展示会が開かれています。",
        u"詳しくは下の表をご覧ください。",
        u"ひらがなとカタカナと漢字がまざった文章です。",
    };
    static const char16_t *const kBreaks[] = {u"\r\n", u"\n", u"\r\n\r\n", u"\r\n\r\n\r\n"};
    static const char16_t *const kIndents[] = {u"", u"\t", u"\t\t", u"    ", u"        "};

    Lcg rng;
    QString page;
    page.reserve(targetLength + 4096);
    page += u"<!DOCTYPE html>\r\n<html lang=\"ja\">\r\n<head>\r\n"
            u"<meta charset=\"Shift_JIS\">\r\n<title>お知らせ一覧</title>\r\n"
            u"<script type=\"text/javascript\">\n"
            u"\tfunction pick(a, b) {\n\t\tif (a < b && b > 0) { return a; }\n\t\treturn b;\n\t}\n"
            u"</script>\r\n"
            u"<style type=\"text/css\">\n"
            u"  body { margin: 0; font-family: sans-serif; }\n"
            u"  div.entry > p { line-height: 1.5; }\n"
            u"</style>\r\n</head>\r\n<body>\r\n";

    int entry = 0;
    while (page.size() < targetLength) {
        const QString id = QString::number(++entry);
        const char16_t *indent = kIndents[rng.next(std::size(kIndents))];
        const char16_t *lineBreak = kBreaks[rng.next(std::size(kBreaks))];
        page += indent;
        page += u"<div class=\"entry\" id=\"e";
        page += id;
        page += u"\" style=\"padding: 4px;\">";
        page += lineBreak;
        for (unsigned p = 1 + rng.next(3); p > 0; --p) {
            page += indent;
            page += u"\t<p class=\"body\">";
            for (unsigned s = 1 + rng.next(4); s > 0; --s) {
                page += kSentences[rng.next(std::size(kSentences))];
                if (rng.next(4) == 0)
                    page += u"  ";
            }
            page += u"</p>";
            page += kBreaks[rng.next(std::size(kBreaks))];
        }
        page += indent;
        page += u"\t<a href=\"https://example.com/news/";
        page += id;
        page += u".html\" target=\"_blank\" title=\"続きを読む\">続きを読む</a>\n";
        if (rng.next(3) == 0) {
            page += indent;
            page += u"\t<table border=\"1\" cellpadding=\"2\">\r\n";
            for (unsigned r = 1 + rng.next(3); r > 0; --r) {
                page += indent;
                page += u"\t\t<tr><td align=\"right\">";
                page += QString::number(r);
                page += u"</td><td>価格 &yen;1,200</td></tr>\r\n";
            }
            page += indent;
            page += u"\t</table>\r\n";
        }
        page += indent;
        page += u"</div>";
        page += lineBreak;
    }
    page += u"</body>\r\n</html>\r\n";
    return page;
}

// Converts the page of state.range(0) units with the pump again and again.
inline void convertPage(benchmark::State &state, EventPump &pump)
{
    const QString page = makePage(state.range(0));
    qsizetype textLength = 0;
    for (auto _ : state) {
        const QString text = Df::HtmlToText(page, pump);
        textLength = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * page.size()
                            * static_cast<std::int64_t>(sizeof(QChar)));
    state.counters["page_units"] = static_cast<double>(page.size());
    state.counters["text_units"] = static_cast<double>(textLength);
}

} // namespace BenchPage
