// SPDX-License-Identifier: MIT
#include "lists/StartUpList.h"

#include "lists/ListFile.h"
#include "lists/Settings.h"

namespace StartUp {

namespace {

// Stores each value into the settings and the list as soon as it has been read.
class SettingsAndList : public ListFileTarget
{
public:
    SettingsAndList(Settings &settings, ListFileTarget &list)
        : m_settings(settings)
        , m_list(list)
    {}
    void setWFile(const QString &value) override { m_settings.WFile = value; }
    void setFLine(const QString &value) override { m_settings.FLine = value; }
    void clearUrls() override { m_list.clearUrls(); }
    void appendUrl(const QString &url) override { m_list.appendUrl(url); }

private:
    Settings &m_settings;
    ListFileTarget &m_list;
};

// The count's text as the message shows it: a line of any length can stand where the count
// should be, and a message box lays out every character it is given.
QString shownCount(const QString &text)
{
    constexpr qsizetype kShown = 20;
    if (text.size() <= kShown)
        return text;
    // Never half of a surrogate pair.
    return text.left(text.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown)
           + QStringLiteral("…");
}

QString describe(const ListFileError &error)
{
    switch (error.kind()) {
    case ListFileError::Kind::CannotOpen:
        return QStringLiteral("ファイルが見つからないか、読み込めません。");
    case ListFileError::Kind::EndsEarly:
        return QStringLiteral(
            "ファイルが途中で終わっています。読み込めた分だけをリストに入れました。");
    case ListFileError::Kind::CountNotNumber:
        // One pass: a "%" in the count stays as it is.
        return QStringLiteral("%1行目のURLの数「%2」が数値ではありません。")
            .arg(QString::number(error.line()), shownCount(error.detail()));
    case ListFileError::Kind::CannotWrite: // not reading failures
    case ListFileError::Kind::WFileHasQuote:
    case ListFileError::Kind::FLineHasQuote:
        break;
    case ListFileError::Kind::TooLarge:
        return QStringLiteral("ファイルが大きすぎます（%1 MiBまで）。何も読み込んでいません。")
            .arg(kMaxListFileBytes >> 20);
    case ListFileError::Kind::CountTooLarge:
        return QStringLiteral("%1行目のURLの数「%2」はリストに入りきりません（%3件まで）。")
            .arg(QString::number(error.line()),
                 shownCount(error.detail()),
                 QString::number(kMaxListItems));
    }
    return QString();
}

} // namespace

std::optional<QString>
loadList(const QString &path, Settings &settings, ListFileTarget &list, const TextCodec &codec)
{
    SettingsAndList target(settings, list);
    try {
        readListFile(path, codec, ListCountWidth::StartUp, target);
    } catch (const ListFileError &error) {
        return QStringLiteral("リストファイル「%1」を読み込めませんでした。\r\n%2\r\n"
                              "ダウンロードは開始しません。")
            .arg(path, describe(error));
    }
    return std::nullopt;
}

} // namespace StartUp
