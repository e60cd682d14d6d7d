// SPDX-License-Identifier: MIT
#include "fetch/CookieJar.h"

#include "base/Errors.h"
#include "fetch/CurlTransfer.h"
#include "fetch/FetchPolicy.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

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

} // namespace

bool cookieFileReadable(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0')) || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

CookieJar::CookieJar(const QString &cookieFile)
{
    if (cookieFile.isEmpty())
        return;
    // libcurl reads the file into a handle of its own and gives its lines back in its own
    // writing.
    CurlTransfer::EasyHandle loader = CurlTransfer::newEasyHandle();
    const QByteArray path = QFile::encodeName(cookieFile);
    curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, path.constData());
    curl_easy_setopt(loader.get(), CURLOPT_COOKIELIST, "RELOAD");
    m_lines = linesOf(loader.get());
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
    {
        std::lock_guard lock(m_mutex);
        // A handle that had the jar's cookies before the transfer has them after the merge too.
        const bool current = held.version == m_version;
        for (const auto &[key, line] : put) {
            QByteArray &kept = m_lines[key];
            if (kept != line) {
                kept = line;
                changed = true;
            }
        }
        // A cookie removed from a handle that took it before another transfer changed it stays
        // as that one left it: the handle may only have seen the old one expire.
        for (const auto &[key, line] : removed) {
            const auto kept = m_lines.find(key);
            if (kept != m_lines.end() && kept->second == line) {
                m_lines.erase(kept);
                changed = true;
            }
        }
        if (changed)
            ++m_version;
        if (current)
            held.version = m_version;
    }
    held.lines = std::move(now);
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
