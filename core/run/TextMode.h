// SPDX-License-Identifier: MIT
#pragma once

// The ways of turning a page's text into the text of its block, and the names they go by on the
// tool's command line (--text), in MORVANE_TEXT and in a run's journal. A new one is a name here,
// in kNames (TextMode.cpp), and a case in PageStep::converted().
#include <QString>
#include <QStringView>

#include <optional>

enum class TextMode {
    Raw,     // Df::HtmlToText: the six passes, byte for byte; the default
    Full,    // PageText::fullText: every word a reader sees
    Article, // PageText::articleText: the article alone
};

// "raw", "full", "article".
QString textModeName(TextMode mode);
// The mode a name stands for, in any case; nullopt for any other text.
std::optional<TextMode> textModeNamed(QStringView name);
// Every name, in order, for a message: "raw, full, article".
QString textModeNames();

// The mode MORVANE_TEXT asks for: raw when it is not set or empty. A value that names no mode
// gives raw too, and is kept, as it stands, so that the caller can say so.
struct TextModeChoice
{
    TextMode mode = TextMode::Raw;
    std::optional<QString> rejected;
};
TextModeChoice textModeFromEnvironment();
