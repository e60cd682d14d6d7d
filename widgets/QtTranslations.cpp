// SPDX-License-Identifier: MIT
#include "widgets/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace QtTranslations {

namespace {
// Also the translator's object name, by which a later call finds it among the application's
// children.
const QString kName = QStringLiteral("qtbase_ja");
}

QTranslator *installJapanese(QCoreApplication &app, const QString &folder)
{
    if (auto *installed = app.findChild<QTranslator *>(kName, Qt::FindDirectChildrenOnly))
        return installed;
    const QString from
        = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan),
                          QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          from)
        || !QCoreApplication::installTranslator(translator)) {
        // Either step can fail; deleting the translator also takes it off the application's
        // children, so a later call starts afresh.
        delete translator;
        return nullptr;
    }
    // Set only after success, so the lookup above never meets one that failed.
    translator->setObjectName(kName);
    return translator;
}

} // namespace QtTranslations
