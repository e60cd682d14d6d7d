// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

class QByteArray;
class QPlainTextEdit;
class QResizeEvent;
class TextCodec;

// The help window: readme.txt from the program's directory in one text box (or, in an installed
// layout, from share/morvane beside the program's bin directory). It reads the file
// at every opening (a new window each time), so a changed readme.txt shows at the next opening;
// what is typed into the box is never saved.
class FHelp : public QDialog
{
    Q_OBJECT

public:
    // appPath ends with the platform's separator; the file is helpFilePath(appPath).
    FHelp(const QString &appPath, const TextCodec &codec, QWidget *parent);

    // appPath + "readme.txt" when it exists (the build tree), otherwise the installed one when
    // that exists, otherwise appPath + "readme.txt" again (the window then says that neither
    // was found).
    static QString helpFilePath(const QString &appPath);
    // appPath + "../share/morvane/readme.txt", tidied.
    static QString installedHelpFilePath(const QString &appPath);

    // The box's text for the bytes of a help file, in UTF-8 (with or without a byte-order mark)
    // or in codec (TextCodec::decodeFileText): every line followed by
    // CR LF. A line ends at CR or CR LF; a lone LF is an ordinary character of its line. The last
    // line gets its CR LF also when the file does not end with a line end.
    static QString helpText(const QByteArray &fileBytes, const TextCodec &codec);

    // The box's text for the help file at path: its help text, or, when the file is missing,
    // cannot be read or is empty, a message saying so that names the path.
    static QString readHelpFile(const QString &path, const TextCodec &codec);

    // Where the box goes in an inner area of that many pixels: a margin of 10 twips (rounded to
    // whole pixels, the same on both sides) on every side, and never a negative size.
    static QRect boxGeometry(const QSize &inner, qreal logicalDpiX, qreal logicalDpiY);

    // The text the box was filled with, exactly as loaded. The box itself keeps lines, not their
    // CR LF ends, and shows a lone LF inside a line as "␊".
    const QString &loadedText() const { return m_loadedText; }

    // The text box, under its designed name.
    QPlainTextEdit *FT = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_loadedText;
};
