// SPDX-License-Identifier: MIT
#include "fetch/RobotsTxt.h"

#include <QByteArrayView>

namespace {

// Percent-escapes written in lower case mean the same as upper case: both sides compare in
// upper case there, and "%7E"-like escapes of unreserved characters are left as written.
QByteArray normalised(QByteArrayView text)
{
    QByteArray out(text.data(), text.size());
    for (qsizetype i = 0; i + 2 < out.size(); ++i) {
        if (out[i] == '%') {
            out[i + 1] = char(QChar::toUpper(uchar(out[i + 1])));
            out[i + 2] = char(QChar::toUpper(uchar(out[i + 2])));
        }
    }
    return out;
}

bool isAgentLine(const QByteArray &field)
{
    return field == "user-agent";
}

// Whether a User-agent line's value names this program.
bool namesUs(const QByteArray &value)
{
    QByteArray token = value.toLower();
    const qsizetype slash = token.indexOf('/');
    if (slash >= 0)
        token.truncate(slash);
    return token.trimmed() == "morvane";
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

RobotsTxt RobotsTxt::parse(const QByteArray &file)
{
    QList<Rule> ours;
    QList<Rule> anyone;
    bool haveOurs = false;
    // The group being read: which agents it is for; a run of User-agent lines opens one group.
    bool groupOurs = false;
    bool groupAnyone = false;
    bool inRules = true;
    const QByteArray text = file.left(kMaxBytes);
    qsizetype start = 0;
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
            if (namesUs(value)) {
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

bool RobotsTxt::matches(const QByteArray &pattern, const QByteArray &path)
{
    // "*" matches any run, a "$" at the end the end of the path; the rest from the start, as a
    // prefix. Greedy with one step back at the last "*", which is enough for these patterns.
    QByteArrayView p(pattern);
    const bool anchored = p.endsWith('$');
    if (anchored)
        p.chop(1);
    qsizetype pi = 0;
    qsizetype si = 0;
    qsizetype starP = -1;
    qsizetype starS = 0;
    while (si < path.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && p[pi] == path[si]) {
            ++pi;
            ++si;
        } else if (pi == p.size() && !anchored) {
            return true;
        } else if (starP >= 0) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

bool RobotsTxt::allows(const QByteArray &path) const
{
    const QByteArray target = normalised(path.isEmpty() ? QByteArrayView("/") : path);
    if (target == "/robots.txt")
        return true;
    qsizetype best = -1;
    bool allowed = true;
    for (const Rule &rule : m_rules) {
        if (!matches(rule.pattern, target))
            continue;
        const qsizetype length = rule.pattern.size();
        if (length > best || (length == best && rule.allow)) {
            best = length;
            allowed = rule.allow;
        }
    }
    return allowed;
}
