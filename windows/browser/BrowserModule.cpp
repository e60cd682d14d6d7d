// SPDX-License-Identifier: MIT
// The entry points of the browser module (see BrowserModule.h in windows/main).
#include "windows/main/BrowserModule.h"

#include "windows/browser/FHtml.h"

extern "C" Q_DECL_EXPORT QDialog *
MORVANE_BROWSER_ENTRY(QListWidget *urlList, MessageUi &ui, const ProgramEnd &end, QWidget *parent)
{
    return new FHtml(urlList, ui, end, parent);
}

extern "C" Q_DECL_EXPORT const char *MORVANE_BROWSER_VERSION_ENTRY()
{
    return MORVANE_VERSION;
}
