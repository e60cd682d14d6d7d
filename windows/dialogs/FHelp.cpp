// SPDX-License-Identifier: MIT
#include "windows/dialogs/FHelp.h"

#include "base/TextCodec.h"
#include "widgets/Twips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPlainTextEdit>
#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr int kClientWidth = 4680;
constexpr int kClientHeight = 3195;
constexpr int kMargin = 10;
constexpr char16_t kLoneLineFeedMark = u'\u240A';

QString unreadable(const QString &path, const QString &reason)
{
    return QStringLiteral("ヘルプファイルを読み込めませんでした。\r\n%1\r\n%2\r\n")
        .arg(path, reason);
}

// Qt's text box breaks its lines at every LF, and only CR LF ends a line of the help text. A lone
// LF is a character of its line, which the box cannot hold as it is: the box gets the character
// that stands for a line feed, drawn as "␊", or, in a font without it, as the box that any other
// control character inside a line is drawn as.
QString forTheBox(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r'))
            text[i] = kLoneLineFeedMark;
    }
    return text;
}

} // namespace

FHelp::FHelp(const QString &appPath, const TextCodec &codec, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FHelp"));
    setWindowTitle(QStringLiteral("Help"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);

    FT = new QPlainTextEdit(this);
    FT->setObjectName(QStringLiteral("FT"));
    // Lines are shown as the file has them; without wrapping the horizontal bar has a use.
    FT->setLineWrapMode(QPlainTextEdit::NoWrap);
    FT->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FT->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = FT->font();
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("Noto Sans Mono CJK JP")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(9);
    FT->setFont(font);
    // The designed place until the first resize, which comes when the window is first shown.
    Twips::place(FT, 0, 0, 4695, 3255);

    resize(Twips::toPixels(this, 0, 0, kClientWidth, kClientHeight).size());

    // Load: the file is read now, at every opening.
    const QString path = helpFilePath(appPath);
    if (QFileInfo::exists(path))
        m_loadedText = readHelpFile(path, codec);
    else
        m_loadedText = unreadable(path + QStringLiteral("\r\n") + installedHelpFilePath(appPath),
                                  QStringLiteral("ファイルが見つかりません。"));
    FT->setPlainText(forTheBox(m_loadedText));
}

QString FHelp::installedHelpFilePath(const QString &appPath)
{
    return QDir::cleanPath(appPath + QStringLiteral("../share/morvane/readme.txt"));
}

QString FHelp::helpFilePath(const QString &appPath)
{
    QString beside = appPath + QStringLiteral("readme.txt");
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = installedHelpFilePath(appPath);
    return QFileInfo::exists(installed) ? installed : beside;
}

QString FHelp::helpText(const QByteArray &fileBytes, const TextCodec &codec)
{
    // Decoded as a whole and split afterwards: a CR byte may belong to a character in a
    // multi-byte or stateful encoding, a decoded CR never does. The file may be in UTF-8 as
    // well as in the file text encoding.
    const QString text = codec.decodeFileText(fileBytes);
    QString shown;
    shown.reserve(text.size() + text.size() / 16 + 2);
    qsizetype lineStart = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != u'\r') {
            ++i;
            continue;
        }
        shown += QStringView(text).sliced(lineStart, i - lineStart);
        shown += QStringLiteral("\r\n");
        ++i;
        if (i < text.size() && text.at(i) == u'\n')
            ++i;
        lineStart = i;
    }
    // The last line, when the file does not end with a line end.
    if (lineStart < text.size()) {
        shown += QStringView(text).sliced(lineStart);
        shown += QStringLiteral("\r\n");
    }
    return shown;
}

QString FHelp::readHelpFile(const QString &path, const TextCodec &codec)
{
    QFile file(path);
    if (!file.exists())
        return unreadable(path, QStringLiteral("ファイルが見つかりません。"));
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(path, QStringLiteral("ファイルを開けません。"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable(path, QStringLiteral("読み込みの途中で失敗しました。"));
    if (bytes.isEmpty())
        return unreadable(path, QStringLiteral("ファイルが空です。"));
    return helpText(bytes, codec);
}

QRect FHelp::boxGeometry(const QSize &inner, qreal logicalDpiX, qreal logicalDpiY)
{
    const int left = Twips::toPixels(kMargin, logicalDpiX);
    const int top = Twips::toPixels(kMargin, logicalDpiY);
    // A window smaller than both margins (minimized, dragged tiny) leaves the box at size 0.
    return QRect(
        left, top, std::max(0, inner.width() - 2 * left), std::max(0, inner.height() - 2 * top));
}

void FHelp::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FT->setGeometry(boxGeometry(event->size(), logicalDpiX(), logicalDpiY()));
}
