// SPDX-License-Identifier: MIT
#pragma once

// The data files the codecs are built from (core/base/data), read here on their own, so that
// the tests compare the program with the files themselves and not with its generated tables.
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

namespace CodecData {

// The two first columns of every line that is not a comment, as numbers (0x... or decimal).
inline QMap<uint, uint> read(const char *name)
{
    QFile file(QStringLiteral(MORVANE_CODEC_DATA_DIR "/") + QLatin1StringView(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    QMap<uint, uint> pairs;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[0].startsWith('#'))
            continue;
        pairs.insert(fields[0].toUInt(nullptr, 0), fields[1].toUInt(nullptr, 0));
    }
    EXPECT_FALSE(pairs.isEmpty()) << name;
    return pairs;
}

// Pointer → code point.
inline QMap<uint, uint> jis0208()
{
    return read("index-jis0208.txt");
}
inline QMap<uint, uint> jis0212()
{
    return read("index-jis0212.txt");
}
inline QMap<uint, uint> windows1252()
{
    return read("index-windows-1252.txt");
}
// Code point → the bytes Windows writes (one or two, as one number).
inline QMap<uint, uint> bestFit932()
{
    return read("bestfit932-wctable.txt");
}

} // namespace CodecData
