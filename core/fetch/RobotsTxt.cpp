// SPDX-License-Identifier: MIT
#include "fetch/RobotsTxt.h"

#include "fetch/RequestTarget.h"

#include <QByteArrayView>

#include <string.h>

namespace {

// A rule or a path in the form both compare in: the bytes a request line cannot hold (a rule's
// raw UTF-8, a blank) percent-encoded as the request encodes them, and every escape in upper
// case. No escape is decoded: "%2F" is not "/", and "%7E" stays apart from "~".
QByteArray normalised(QByteArrayView text)
{
    return RequestTarget::withUpperCaseEscapes(RequestTarget::encoded(text));
}

bool isAgentLine(const QByteArray &field)
{
    return field == "user-agent";
}

bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
           || c == '_';
}

// The name at the start of the text: letters, digits, "-" and "_", up to the first other
// character ("/" before a version, a blank before a comment).
QByteArrayView leadingToken(QByteArrayView text)
{
    text = text.trimmed();
    qsizetype end = 0;
    while (end < text.size() && isTokenCharacter(text[end]))
        ++end;
    return text.first(end);
}

// Whether a User-agent line's value names the crawler.
bool namesAgent(const QByteArray &value, QByteArrayView agent)
{
    const QByteArrayView token = leadingToken(value);
    return !token.isEmpty() && token.compare(agent, Qt::CaseInsensitive) == 0;
}

// Where `piece` first stands in `text`, or -1: in time linear in both lengths where the C
// library has memmem (its two-way search), whatever the bytes.
qsizetype find(QByteArrayView text, QByteArrayView piece)
{
#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__)
    const void *found
        = memmem(text.data(), size_t(text.size()), piece.data(), size_t(piece.size()));
    return found ? static_cast<const char *>(found) - text.data() : -1;
#else
    return text.indexOf(piece);
#endif
}

} // namespace

RobotsTxt RobotsTxt::allowingAll()
{
    return RobotsTxt();
}

RobotsTxt RobotsTxt::disallowingAll()
{
    RobotsTxt robots;
    robots.m_rules.append({false, "/"});
    return robots;
}

QByteArray RobotsTxt::productToken(QByteArrayView userAgent)
{
    return leadingToken(userAgent).toByteArray();
}

RobotsTxt RobotsTxt::parse(const QByteArray &file, QByteArrayView agent)
{
    QList<Rule> ours;
    QList<Rule> anyone;
    bool haveOurs = false;
    // The group being read: which agents it is for; a run of User-agent lines opens one group.
    bool groupOurs = false;
    bool groupAnyone = false;
    bool inRules = true;
    const QByteArray text = file.left(kMaxBytes);
    // A byte-order mark before the first line is no part of it.
    qsizetype start = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        QByteArray line = text.mid(start, end - start);
        start = end + 1;
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray field = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (isAgentLine(field)) {
            if (inRules) {
                groupOurs = groupAnyone = false;
                inRules = false;
            }
            if (namesAgent(value, agent)) {
                groupOurs = true;
                haveOurs = true;
            } else if (value == "*") {
                groupAnyone = true;
            }
            continue;
        }
        const bool allow = field == "allow";
        if (!allow && field != "disallow")
            continue; // Sitemap, Crawl-delay and the like end no group
        inRules = true;
        // An empty Disallow allows everything, as no rule does.
        if (value.isEmpty())
            continue;
        const Rule rule{allow, normalised(value)};
        if (groupOurs)
            ours.append(rule);
        if (groupAnyone)
            anyone.append(rule);
    }
    RobotsTxt robots;
    robots.m_rules = haveOurs ? ours : anyone;
    return robots;
}

bool RobotsTxt::matches(QByteArrayView pattern, QByteArrayView path, qint64 &work)
{
    // "*" matches any run, a "$" at the end the end of the path; the rest from the start, as a
    // prefix. The text before the first "*" must begin the path; each later piece is looked for
    // from where the one before ended, at its first place, which leaves the most room for the
    // pieces after it: one search of the path a piece, whatever the pattern.
    const bool anchored = pattern.endsWith('$');
    if (anchored)
        pattern.chop(1);
    qsizetype star = pattern.indexOf('*');
    const QByteArrayView head = star < 0 ? pattern : pattern.first(star);
    work += head.size();
    if (!path.startsWith(head))
        return false;
    if (star < 0)
        return !anchored || path.size() == head.size();
    qsizetype at = head.size();
    for (;;) {
        const qsizetype next = pattern.indexOf('*', star + 1);
        const QByteArrayView piece
            = next < 0 ? pattern.sliced(star + 1) : pattern.sliced(star + 1, next - star - 1);
        if (next < 0 && anchored) {
            // The last piece ends the path, after everything before it.
            work += piece.size();
            return path.size() - at >= piece.size() && path.endsWith(piece);
        }
        if (!piece.isEmpty()) {
            work += (path.size() - at) + piece.size();
            const qsizetype found = find(path.sliced(at), piece);
            if (found < 0)
                return false;
            at += found + piece.size();
        }
        if (next < 0)
            return true;
        star = next;
    }
}

bool RobotsTxt::allows(const QByteArray &path) const
{
    const QByteArray target = normalised(path.isEmpty() ? QByteArrayView("/") : path);
    if (target == "/robots.txt")
        return true;
    qsizetype best = -1;
    bool allowed = true;
    qint64 work = 0;
    for (const Rule &rule : m_rules) {
        const bool match = matches(rule.pattern, target, work);
        // A file made to keep the program matching (thousands of long patterns against a long
        // path) forbids the path rather than hold up the run.
        if (work > kMaxMatchWork)
            return false;
        if (!match)
            continue;
        const qsizetype length = rule.pattern.size();
        if (length > best || (length == best && rule.allow)) {
            best = length;
            allowed = rule.allow;
        }
    }
    return allowed;
}
