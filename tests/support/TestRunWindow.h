// SPDX-License-Identifier: MIT
#pragma once

#include "base/RunWindow.h"

#include <QPair>
#include <QStringList>

// The list, the status line and the two settings, as the main window holds them.
class TestRunWindow : public RunWindow
{
public:
    QStringList urls;
    QStringList statuses;
    QList<QPair<int, int>> progress;
    QString wfile;
    QString fline;
    QString listFile;
    QStringList skipped;       // as pageSkipped() was told
    QStringList skippedCauses; // the same, their causes
    bool fixed = false;        // outputFixed(): the output is written as the run goes

    int urlCount() const override { return int(urls.size()); }
    QString urlAt(int index) const override { return urls.value(index); }
    void setStatus(const QString &caption) override { statuses << caption; }
    void setProgress(int item, int count) override { progress.append({item, count}); }
    QString outputPath() const override { return wfile; }
    QString titleLine() const override { return fline; }
    QString listFilePath() const override { return listFile; }
    void pageSkipped(const QString &url, const QString &cause) override
    {
        skipped << url;
        skippedCauses << cause;
    }
    bool outputFixed() const override { return fixed; }
    QString status() const { return statuses.isEmpty() ? QString() : statuses.last(); }
};
