// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own texts in Japanese: the buttons of the message boxes (はい, いいえ, キャンセル), the file
// dialogs' labels, buttons and questions. The program speaks Japanese whatever the user's
// language settings say, so its stock dialogs do too.
namespace QtTranslations {

// Installs Qt's Japanese translation (qtbase_ja) from the folder, Qt's own translations folder
// when it is empty. The translator belongs to the application; a second call returns the one
// already installed. Without the file nothing changes and the result is null: Qt's English
// texts stay.
QTranslator *installJapanese(QCoreApplication &app, const QString &folder = QString());

} // namespace QtTranslations
