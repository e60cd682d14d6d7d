// SPDX-License-Identifier: MIT
#include "fetch/CookieJar.h"

#include "base/Errors.h"
#include "base/MessageLanguage.h"
#include "fetch/CurlTransfer.h"
#include "fetch/FetchPolicy.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::map<QByteArray, QByteArray>;

constexpr char kHttpOnly[] = "#HttpOnly_";
// A cookie no server is sent: copying it in turns a handle's cookie engine on, and "ALL" then
// takes it out again. Unlike an empty cookie file it leaves no list of files on the handle, which
// curl_easy_reset() would drop unfreed, and unlike a cleared list it does not turn the engine off.
constexpr char kStartLine[] = "morvane.invalid\tFALSE\t/\tFALSE\t0\tstart\t1";

// The fields of a cookie's line: domain, whether subdomains match too, path, whether it is for
// TLS alone, when it expires (seconds since 1970; 0: at the end of the session), name, value.
// Fewer than seven: not a cookie.
QList<QByteArray> fieldsOf(const QByteArray &line)
{
    return (line.startsWith(kHttpOnly) ? line.mid(qsizetype(sizeof kHttpOnly) - 1) : line)
        .split('\t');
}

// What tells one cookie from another: its domain (in any case, as libcurl compares it; one that
// matches subdomains too is written with a dot before it, so the two never meet), its path and
// its name. Empty for a line that is no cookie.
QByteArray keyOf(const QList<QByteArray> &fields)
{
    if (fields.size() < 7)
        return {};
    return fields[0].toLower() + '\t' + fields[2] + '\t' + fields[5];
}

bool expired(const QList<QByteArray> &fields, qint64 now)
{
    bool ok = false;
    const qint64 expires = fields.value(4).toLongLong(&ok);
    return ok && expires != 0 && expires < now;
}

// The cookies the handle holds and that have not expired, as libcurl writes them, by key. A
// cookie a server has just deleted may still be listed, expired, until the handle's next
// transfer: it counts as gone. Throws InetError when libcurl cannot list them (an empty list
// would read as every cookie deleted).
Lines linesOf(CURL *handle)
{
    Lines lines;
    curl_slist *list = nullptr;
    const CURLcode code = curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list);
    if (code != CURLE_OK)
        throw InetError(std::string("HTTP: cannot take a transfer's cookies back: ")
                        + curl_easy_strerror(code));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    try {
        for (const curl_slist *item = list; item; item = item->next) {
            const QByteArray line(item->data);
            const QList<QByteArray> fields = fieldsOf(line);
            const QByteArray key = keyOf(fields);
            if (!key.isEmpty() && !expired(fields, now))
                lines[key] = line;
        }
    } catch (...) {
        curl_slist_free_all(list);
        throw;
    }
    curl_slist_free_all(list);
    return lines;
}

[[noreturn]] void throwCookieError(CURLcode code)
{
    throw InetError(std::string("HTTP: cannot give a transfer its cookies: ")
                    + curl_easy_strerror(code));
}

void cookieCommand(CURL *handle, const char *command)
{
    const CURLcode code = curl_easy_setopt(handle, CURLOPT_COOKIELIST, command);
    if (code != CURLE_OK)
        throwCookieError(code);
}

// A line libcurl refuses is left out, as it would be left out of a file; the handle then lacks
// it after the transfer, and the jar lets it go.
void copyLine(CURL *handle, const QByteArray &line)
{
    const CURLcode code = curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.constData());
    if (code == CURLE_OUT_OF_MEMORY)
        throwCookieError(code);
}

// The domain of a key, as keyOf() writes it.
QByteArray domainOf(const QByteArray &key)
{
    return key.left(key.indexOf('\t'));
}

QString shownDomain(const QByteArray &domain)
{
    return QString::fromUtf8(domain.startsWith('.') ? domain.mid(1) : domain);
}

QString pick(const char *japanese, const char *inEnglish)
{
    return MessageLanguage::pick(QString::fromUtf8(japanese), QString::fromUtf8(inEnglish));
}

// A line of a cookie file as libcurl would read it: the domain it counts under and what tells it
// from the other lines; none for a line that is no cookie (blank, a comment, anything else).
struct FileLine
{
    QByteArray line;
    QByteArray domain;
    QByteArray key;
};

std::optional<FileLine> fileLine(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.trimmed().isEmpty() || (line.startsWith('#') && !line.startsWith(kHttpOnly)))
        return std::nullopt;
    if (line.left(11).toLower() == "set-cookie:")
        return FileLine{line, QByteArray(), line};
    // libcurl takes six fields too: a cookie without a value.
    const QList<QByteArray> fields = fieldsOf(line);
    if (fields.size() < 6)
        return std::nullopt;
    QByteArray domain = fields[0].toLower();
    QByteArray key = domain + '\t' + fields[2] + '\t' + fields[5];
    return FileLine{std::move(line), std::move(domain), std::move(key)};
}

// The oldest of `aged` past `keep`, taken out of `aged`'s front.
std::vector<QByteArray> oldestPast(std::vector<std::pair<quint64, QByteArray>> &aged, size_t keep)
{
    std::vector<QByteArray> oldest;
    if (aged.size() <= keep)
        return oldest;
    const auto excess = std::ptrdiff_t(aged.size() - keep);
    std::nth_element(aged.begin(), aged.begin() + excess, aged.end());
    for (auto it = aged.begin(); it != aged.begin() + excess; ++it)
        oldest.push_back(it->second);
    return oldest;
}

} // namespace

bool cookieFileReadable(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0')) || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

CookieJar::CookieJar(const QString &cookieFile, Warn warn)
    : m_warn(std::move(warn))
{
    if (!cookieFile.isEmpty())
        load(cookieFile);
}

void CookieJar::load(const QString &cookieFile)
{
    QList<QString> warnings;
    QFile file(cookieFile);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        bytes.truncate(bytes.lastIndexOf('\n', kMaxFileBytes - 1) + 1);
        warnings.append(pick("クッキーファイル「%1」は 4 MiB を超えるので、初めの 4 MiB だけを"
                             "読みます。",
                             "The cookie file %1 is larger than 4 MiB: only its first 4 MiB are "
                             "read.")
                            .arg(cookieFile));
    }
    std::vector<FileLine> candidates;
    bool anyContent = false; // a line that is neither blank nor a comment
    for (const QByteArray &raw : bytes.split('\n')) {
        const QByteArray trimmed = raw.trimmed();
        anyContent = anyContent
                     || (!trimmed.isEmpty()
                         && (!trimmed.startsWith('#') || trimmed.startsWith(kHttpOnly)));
        if (std::optional<FileLine> line = fileLine(raw))
            candidates.push_back(std::move(*line));
    }
    // A later line of a cookie replaces an earlier one; within the bounds, the last ones of the
    // file are kept.
    std::vector<bool> keep(candidates.size(), false);
    std::set<QByteArray> seen;
    std::map<QByteArray, int> perDomain;
    int kept = 0;
    int dropped = 0;
    for (size_t i = candidates.size(); i-- > 0;) {
        if (!seen.insert(candidates[i].key).second)
            continue;
        int &ofDomain = perDomain[candidates[i].domain];
        if (ofDomain >= kMaxPerDomain || kept >= kMaxCookies) {
            ++dropped;
            continue;
        }
        ++ofDomain;
        ++kept;
        keep[i] = true;
    }
    if (dropped > 0)
        warnings.append(pick("クッキーファイル「%1」のクッキーのうち %2 件は読みません（1 つの"
                             "ドメインに %3 件、全部で %4 件まで。ファイルの初めのほうから"
                             "捨てます）。",
                             "%2 cookies of the cookie file %1 are left out (at most %3 a domain "
                             "and %4 in all; those first in the file go).")
                            .arg(cookieFile)
                            .arg(dropped)
                            .arg(kMaxPerDomain)
                            .arg(kMaxCookies));
    // libcurl takes the lines into a handle of its own and gives them back in its own writing.
    CurlTransfer::EasyHandle loader = CurlTransfer::newEasyHandle();
    cookieCommand(loader.get(), kStartLine);
    cookieCommand(loader.get(), "ALL");
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (keep[i])
            copyLine(loader.get(), candidates[i].line);
    }
    m_lines = linesOf(loader.get());
    for (const auto &[key, line] : m_lines)
        m_age[key] = 0;
    if (m_lines.empty() && anyContent)
        warnings.append(pick("クッキーファイル「%1」からはクッキーを 1 つも読み込めませんでした"
                             "（cookies.txt の形式でないか、どれも期限切れです）。クッキーなしで"
                             "続けます。",
                             "Not one cookie could be read from the cookie file %1 (it is not in "
                             "the cookies.txt format, or every cookie has expired); going on "
                             "without them.")
                            .arg(cookieFile));
    if (m_warn) {
        for (const QString &line : warnings)
            m_warn(line);
    }
}

bool CookieJar::dropOldest(const std::set<QByteArray> &domains, QList<QString> &warnings)
{
    bool dropped = false;
    const auto drop = [this, &dropped](const std::vector<QByteArray> &keys) {
        for (const QByteArray &key : keys) {
            m_lines.erase(key);
            m_age.erase(key);
            dropped = true;
        }
    };
    for (const QByteArray &domain : domains) {
        // A domain's keys are together, before any longer domain that starts with it.
        const QByteArray prefix = domain + '\t';
        std::vector<std::pair<quint64, QByteArray>> aged;
        for (auto it = m_lines.lower_bound(prefix);
             it != m_lines.end() && it->first.startsWith(prefix);
             ++it)
            aged.emplace_back(m_age[it->first], it->first);
        const std::vector<QByteArray> oldest = oldestPast(aged, kMaxPerDomain);
        if (oldest.empty())
            continue;
        drop(oldest);
        if (m_warnedDomains.insert(domain).second)
            warnings.append(pick("%1 のクッキーが %2 件を超えたので、古いものから捨てます。",
                                 "The cookies of %1 went past %2: the oldest go.")
                                .arg(shownDomain(domain))
                                .arg(kMaxPerDomain));
    }
    if (m_lines.size() > size_t(kMaxCookies)) {
        std::vector<std::pair<quint64, QByteArray>> aged;
        aged.reserve(m_lines.size());
        for (const auto &[key, line] : m_lines)
            aged.emplace_back(m_age[key], key);
        drop(oldestPast(aged, kMaxCookies));
        if (!m_warnedTotal) {
            m_warnedTotal = true;
            warnings.append(pick("クッキーが全部で %1 件を超えたので、古いものから捨てます。",
                                 "The cookies went past %1 in all: the oldest go.")
                                .arg(kMaxCookies));
        }
    }
    return dropped;
}

void CookieJar::copyIn(CURL *handle, Held &held)
{
    Lines lines;
    quint64 version = 0;
    {
        std::lock_guard lock(m_mutex);
        if (held.version == m_version)
            return;
        lines = m_lines;
        version = m_version;
    }
    // Not the jar's until every line is in.
    held.version = 0;
    if (!held.engineOn) {
        cookieCommand(handle, kStartLine);
        held.engineOn = true;
    }
    cookieCommand(handle, "ALL");
    for (const auto &[key, line] : lines)
        copyLine(handle, line);
    held.lines = std::move(lines);
    held.version = version;
}

bool CookieJar::copyOut(CURL *handle, Held &held)
{
    Lines now = linesOf(handle);
    // What the transfer changed, against what the handle held before it.
    std::vector<std::pair<QByteArray, QByteArray>> put;
    std::vector<std::pair<QByteArray, QByteArray>> removed;
    for (const auto &[key, line] : now) {
        const auto before = held.lines.find(key);
        if (before == held.lines.end() || before->second != line)
            put.emplace_back(key, line);
    }
    for (const auto &[key, line] : held.lines) {
        if (!now.contains(key))
            removed.emplace_back(key, line);
    }
    bool changed = false;
    QList<QString> warnings;
    {
        std::lock_guard lock(m_mutex);
        // A handle that had the jar's cookies before the transfer has them after the merge too,
        // unless the jar let some go for its bounds.
        bool current = held.version == m_version;
        std::set<QByteArray> domains;
        for (const auto &[key, line] : put) {
            QByteArray &kept = m_lines[key];
            if (kept != line) {
                kept = line;
                m_age[key] = ++m_clock;
                domains.insert(domainOf(key));
                changed = true;
            }
        }
        // A cookie removed from a handle that took it before another transfer changed it stays
        // as that one left it: the handle may only have seen the old one expire.
        for (const auto &[key, line] : removed) {
            const auto kept = m_lines.find(key);
            if (kept != m_lines.end() && kept->second == line) {
                m_lines.erase(kept);
                m_age.erase(key);
                changed = true;
            }
        }
        if (dropOldest(domains, warnings))
            current = false;
        if (changed)
            ++m_version;
        if (current)
            held.version = m_version;
    }
    held.lines = std::move(now);
    if (m_warn) {
        for (const QString &line : warnings)
            m_warn(line);
    }
    return changed;
}

QList<QByteArray> CookieJar::lines() const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::lock_guard lock(m_mutex);
    QList<QByteArray> result;
    for (const auto &[key, line] : m_lines) {
        if (!expired(fieldsOf(line), now))
            result.append(line);
    }
    return result;
}

QByteArray CookieJar::cookieFileBytes() const
{
    QByteArray bytes = "# Netscape HTTP Cookie File\n";
    for (const QByteArray &line : lines())
        bytes += line + '\n';
    return bytes;
}
