// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include "cli/CliLocale.h"

namespace {

// Builds the version line and the two-line usage error, both opening with this name.
const QString kProgram = QStringLiteral("morvane-cli");

} // namespace

QString versionText()
{
    return kProgram + QStringLiteral(" " MORVANE_VERSION);
}

QString usageErrorText(const QString &problem)
{
    // arg() applies to the picked hint alone, so a %1 inside the problem text stays as it is.
    return kProgram + QStringLiteral(": ") + problem + u'\n'
           + CliLocale::pick(QStringLiteral("使い方は %1 --help で表示します。"),
                             QStringLiteral("Try '%1 --help' for the options."))
                 .arg(kProgram);
}
