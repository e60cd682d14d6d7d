// SPDX-License-Identifier: MIT
#include "windows/main/BrowserLoader.h"

#include "windows/main/BrowserModule.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>

#include <unistd.h>

QT_BEGIN_NAMESPACE
// Qt's own hook for the context every OpenGL context of the program shares with (Qt WebEngine
// sets it the same way when it is linked into a program).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

const char kModuleName[] = "morvane-browser";

BrowserWindowEntry linkedEntry = nullptr;

// The context the engine shares with the windows it draws in, made once, before the engine
// loads (the engine looks for it as it loads). Where there is no OpenGL, the engine draws
// without it.
void makeShareContext()
{
    if (qt_gl_global_share_context())
        return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}

BrowserWindowEntry loadEntry()
{
    static BrowserWindowEntry entry = nullptr;
    if (entry)
        return entry;
    QStringList tried;
    for (const QString &folder : BrowserLoader::moduleFolders()) {
        const QString path
            = QDir(folder).filePath(QString::fromLatin1(kModuleName) + QStringLiteral(".so"));
        if (!QFileInfo::exists(path)) {
            tried << path;
            continue;
        }
        makeShareContext();
        // Never unloaded: the engine's threads live as long as the program.
        QLibrary module(path);
        module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!module.load())
            throw BrowserUnavailable(module.errorString().toStdString());
        const auto version = reinterpret_cast<BrowserVersionEntry>(
            module.resolve(QT_STRINGIFY(MORVANE_BROWSER_VERSION_ENTRY)));
        if (!version || qstrcmp(version(), MORVANE_VERSION) != 0)
            throw BrowserUnavailable(path.toStdString() + ": not of this version ("
                                     + MORVANE_VERSION + ")");
        entry = reinterpret_cast<BrowserWindowEntry>(
            module.resolve(QT_STRINGIFY(MORVANE_BROWSER_ENTRY)));
        if (!entry)
            throw BrowserUnavailable(module.errorString().toStdString());
        return entry;
    }
    throw BrowserUnavailable("not found: " + tried.join(QStringLiteral(", ")).toStdString());
}

} // namespace

namespace BrowserLoader {

void prepareApplication()
{
    // The engine refuses to start as root with its sandbox on. Switch it off only then: for
    // every other user the sandbox stays.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void setLinkedWindow(BrowserWindowEntry entry)
{
    linkedEntry = entry;
}

QStringList moduleFolders()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {programFolder,
            QDir::cleanPath(programFolder + u'/' + QStringLiteral(MORVANE_MODULE_FOLDER))};
}

std::unique_ptr<QDialog>
createWindow(QListWidget *urlList, MessageUi &ui, const ProgramEnd &end, QWidget *parent)
{
    const BrowserWindowEntry entry = linkedEntry ? linkedEntry : loadEntry();
    return std::unique_ptr<QDialog>(entry(urlList, ui, end, parent));
}

} // namespace BrowserLoader
