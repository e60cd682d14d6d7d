// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The list that list_saver saves and the test checks against: as many URLs as a list can hold,
// long ones with Japanese text in them, so that one save takes long enough to be killed in the
// middle of it. Two variants with different URLs of the same lengths, so that every save
// replaces the file with other bytes.
namespace BigList {

inline QString wfile(int variant)
{
    return QStringLiteral("C:\\出力\\週報 %1.txt").arg(variant);
}

inline QString fline(int variant)
{
    return QStringLiteral("週報のタイトル %1").arg(variant);
}

inline QStringList urls(int variant, int count)
{
    const QString padding(120, QChar(u'x'));
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list
            << QStringLiteral("http://例え.jp/ページ/%1/%2?%3").arg(variant).arg(i, 5).arg(padding);
    return list;
}

} // namespace BigList
