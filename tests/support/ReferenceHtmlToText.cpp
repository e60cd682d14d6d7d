// SPDX-License-Identifier: MIT
#include "support/ReferenceHtmlToText.h"

#include "base/EventPump.h"

namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
constexpr char16_t kTab = u'\t';

// The scan as the rules put it, position by position, removing in place with QString::remove
// and looking at the same position again after a removal. Quadratic; only for short texts.
// Positions are 1-based; a position outside the text holds no character (-1), which matches
// nothing.
int at(const QString &t, qsizetype pos)
{
    return pos >= 1 && pos <= t.size() ? t.at(pos - 1).unicode() : -1;
}

} // namespace

QString referenceHtmlToText(const QString &page, EventPump &pump)
{
    QString t;
    const qsizetype pageLength = page.size();
    for (qsizetype i = 1; i <= pageLength; ++i) {
        if (at(page, i) == u'<') {
            do
                ++i;
            while (i <= pageLength && at(page, i) != u'>');
            t += QChar(kCr);
        } else {
            t += page.at(i - 1);
        }
    }

    qsizetype bound = t.size();
    for (qsizetype i = 2; i <= bound; ++i) {
        if (at(t, i) == kLf && at(t, i - 1) != kCr) {
            t.remove(i - 1, 1);
            --i;
        }
        pump.DoEvents();
    }

    bound = t.size() - 1;
    for (qsizetype i = 1; i <= bound; ++i) {
        if (at(t, i) == kCr && at(t, i + 1) != kLf) {
            t.remove(i - 1, 1);
            --i;
        }
        pump.DoEvents();
    }

    bound = t.size();
    for (qsizetype i = 2; i <= bound; ++i) {
        if (i <= t.size() && at(t, i) == kTab) {
            t.remove(i - 1, 1);
            --i;
        }
    }

    bound = t.size() - 4;
    for (qsizetype i = 1; i <= bound; ++i) {
        if (at(t, i) == kCr && at(t, i + 1) == kLf && at(t, i + 2) == kCr && at(t, i + 3) == kLf) {
            t.remove(i + 1, 2); // positions i + 2 and i + 3
            --i;
        }
        pump.DoEvents();
    }

    bound = t.size() - 4;
    for (qsizetype i = 1; i <= bound; ++i) {
        if (at(t, i) == u' ' && at(t, i + 1) == u' ') {
            t.remove(i, 1); // position i + 1
            --i;
        }
        pump.DoEvents();
    }
    return t;
}
