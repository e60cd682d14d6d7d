// SPDX-License-Identifier: MIT
#include "windows/main/StartUp.h"

#include "widgets/QtTranslations.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>

namespace StartUp {

QString makeAppPath(const QString &directory)
{
    QString path = QDir::toNativeSeparators(directory);
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path;
}

QString commandLinePath(int argc, char **argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return words.join(u' ');
}

Request requestOf(const QString &commandLine)
{
    if (commandLine == u"--help" || commandLine == u"-h")
        return Request::Help;
    if (commandLine == u"--version" || commandLine == u"-V")
        return Request::Version;
    if (commandLine.startsWith(u'-') && !QFileInfo::exists(commandLine))
        return Request::BadOption;
    return Request::Window;
}

QString helpText(bool english)
{
    if (english)
        return QStringLiteral(
            "Usage: morvane [LIST-FILE]\n"
            "Opens the window. With a list file (.mvl) it loads the list and starts the\n"
            "download at once; the window stays open afterwards.\n"
            "Everything after the program's name is one path, blanks included. Give a list\n"
            "file whose name starts with \"-\" as ./NAME.\n"
            "\n"
            "  -h, --help     show this help and exit\n"
            "  -V, --version  show the version and exit\n"
            "\n"
            "morvane-cli does the same work without a window (morvane-cli --help).\n");
    return QStringLiteral(
        "使い方: morvane [リストファイル]\n"
        "ウィンドウを開きます。リストファイル（.mvl）を指定すると、そのリストを読み込んで\n"
        "すぐにダウンロードを始めます。ウィンドウはその後も開いたままです。\n"
        "プログラム名の後ろはすべて、空白も含めて一つのパスです。名前が「-」で始まる\n"
        "リストファイルは ./名前 と指定してください。\n"
        "\n"
        "  -h, --help     この使い方を表示して終了します\n"
        "  -V, --version  バージョンを表示して終了します\n"
        "\n"
        "ウィンドウなしで同じことをするには morvane-cli を使います（morvane-cli --help）。\n");
}

QString versionText()
{
    return QStringLiteral("morvane " MORVANE_VERSION "\n");
}

QString badOptionText(const QString &commandLine, bool english)
{
    if (english)
        return QStringLiteral("morvane: unknown option, and no such list file: %1\n"
                              "Try 'morvane --help'; give a list file whose name starts with "
                              "\"-\" as ./NAME.\n")
            .arg(commandLine);
    return QStringLiteral(
               "morvane: 不明なオプションです（そういうリストファイルもありません）: %1\n"
               "使い方は morvane --help で表示します。名前が「-」で始まるリストファイル"
               "は ./名前 と指定してください。\n")
        .arg(commandLine);
}

void setUpApplication(QApplication &app)
{
    // Setting the application's font forgets the platform's fonts for kinds of widgets; the
    // title bar's is kept, since the boxes measure their titles with it.
    const QFont titleBar = QApplication::font("QTitleBar");
    QFont font = app.font();
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"),
                      QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("Noto Sans JP")});
    font.setPointSize(9);
    app.setFont(font);
    QApplication::setFont(titleBar, "QTitleBar");
    app.setQuitOnLastWindowClosed(false);
    QtTranslations::installJapanese(app);
    // The desktop matches the window to the installed menu entry by these: the class of the
    // window's WM_CLASS is the application name whatever the binary was started as, and the
    // desktop file name (the Wayland app id) is the entry's own.
    QCoreApplication::setApplicationName(QStringLiteral("morvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral(MORVANE_APP_ID));
}

} // namespace StartUp
