// SPDX-License-Identifier: MIT
#include "windows/main/StartUp.h"

#include "widgets/QtTranslations.h"

#include <QApplication>
#include <QDir>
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
