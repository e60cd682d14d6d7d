// SPDX-License-Identifier: MIT
#include "run/TextMode.h"

#include <QStringList>

namespace {

// Keeps each text mode and its name in one table, kNames, which the lookups in both directions and
// the list of names scan in order; the environment's value goes through the same name lookup.
struct Named
{
    TextMode mode;
    const char *name;
};

constexpr Named kNames[] = {
    {TextMode::Raw, "raw"},
    {TextMode::Full, "full"},
    {TextMode::Article, "article"},
};

} // namespace

QString textModeName(TextMode mode)
{
    for (const Named &named : kNames) {
        if (named.mode == mode)
            return QLatin1String(named.name);
    }
    // A mode without a row in kNames would get here, which is undefined behaviour, so every
    // enumerator needs its row.
    Q_UNREACHABLE();
    return {};
}

std::optional<TextMode> textModeNamed(QStringView name)
{
    for (const Named &named : kNames) {
        // Case is ignored but blanks are not: "FULL" matches, " full" does not.
        if (name.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0)
            return named.mode;
    }
    return std::nullopt;
}

QString textModeNames()
{
    QStringList names;
    for (const Named &named : kNames)
        names << QLatin1String(named.name);
    return names.join(QStringLiteral(", "));
}

TextModeChoice textModeFromEnvironment()
{
    const QString value = qEnvironmentVariable("MORVANE_TEXT");
    const QString wanted = value.trimmed();
    if (wanted.isEmpty())
        return {};
    if (const std::optional<TextMode> mode = textModeNamed(wanted))
        return {*mode, std::nullopt};
    // Handed back untrimmed: " ful " keeps its blanks, while blanks alone counted as not set
    // above.
    return {TextMode::Raw, value};
}
