// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The rules of one host's robots.txt for one crawler: the groups whose User-agent names the
// crawler's product token (any case, a version after "/" aside), or, when none does, the groups
// for "*". Allow and Disallow paths may hold "*" (any run of characters) and end in "$" (the end
// of the path); the longest matching rule decides, Allow when an Allow and a Disallow are as
// long. A path no rule matches is allowed, and so is /robots.txt itself. Rules and paths compare
// in one form: what a request line cannot hold percent-encoded (a rule in raw UTF-8 matches the
// path asked for), escapes in upper-case hex, nothing decoded. Matching a path takes time in
// proportion to the lengths of the path and the rules, however the patterns are made.
class RobotsTxt
{
public:
    static RobotsTxt allowingAll();
    static RobotsTxt disallowingAll();
    // The file as the host sent it, for the crawler whose product token `agent` is; anything
    // past 500 KiB is not read.
    static RobotsTxt parse(const QByteArray &file, QByteArrayView agent);
    // The name a site gives the crawler in its robots.txt: the first product of the User-Agent
    // header, without its version ("FooBot/1.2 (+http://x)" is "FooBot"). Empty when the text
    // does not start with one.
    static QByteArray productToken(QByteArrayView userAgent);

    // `path` is the request's path and query as sent ("/a/b?c"), percent-encoded.
    bool allows(const QByteArray &path) const;

    static constexpr qsizetype kMaxBytes = qsizetype(500) * 1024;
    // The bytes compared for one path, at most, over all the rules: a path that takes more is
    // forbidden. The work of a rule is about the length of its pattern and of the path.
    static constexpr qint64 kMaxMatchWork = qint64(32) * 1024 * 1024;

private:
    struct Rule
    {
        bool allow = false;
        QByteArray pattern;
    };
    // Adds the bytes it compared to `work`.
    static bool matches(QByteArrayView pattern, QByteArrayView path, qint64 &work);

    QList<Rule> m_rules;
};
