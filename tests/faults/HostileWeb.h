// SPDX-License-Identifier: MIT
#pragma once

#include "support/FaultServer.h"
#include "support/RefusingPort.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <vector>

// While it lives, SSL_CERT_FILE names a file that holds one certificate alone: the program, and
// every program the test starts, trusts that server and no other.
class TrustedCertificate
{
public:
    explicit TrustedCertificate(const QByteArray &pem);
    ~TrustedCertificate();
    TrustedCertificate(const TrustedCertificate &) = delete;
    TrustedCertificate &operator=(const TrustedCertificate &) = delete;

private:
    QTemporaryDir m_folder;
    bool m_hadValue = false;
    QByteArray m_oldValue;
};

// The servers a hostile case runs against: one plain server for the two good pages and most
// faults, one TLS server with a certificate nobody trusts and one with a certificate the run
// trusts, a port that never completes a connection and one that refuses it. Every run puts the
// hostile URL between the two good pages, so a fault that breaks the run's connection or its state
// shows on the page after it.
class HostileWeb
{
public:
    HostileWeb();

    FaultServer web;
    FaultServer tls{FaultServer::Transport::Tls};
    FaultServer trusted{FaultServer::Transport::Tls};
    TrustedCertificate trust{trusted.certificatePem()};
    UnansweredPort unanswered;
    RefusingPort refusing;

    QString firstUrl() const { return web.url(QStringLiteral("/first")); }
    QString lastUrl() const { return web.url(QStringLiteral("/last")); }
    static QString firstText() { return QStringLiteral("最初のよいページ"); }
    static QString lastText() { return QStringLiteral("最後のよいページ"); }

    // Where each case serves its hostile page or fault.
    static QString hostilePath() { return QStringLiteral("/hostile"); }

    // The output file's text (before encoding) of a completed run over the first page, the
    // hostile URL and the last page.
    QString expectedOutput(const QString &title,
                           const QString &hostileUrl,
                           const QString &hostileText) const;

    // The URL with a user and a password in it; the password is never shown, only the output
    // file (the separator line) keeps it, as listed.
    static QString withPassword(const QString &url);
    static QString password() { return QStringLiteral("hostile-secret-7f3a"); }

    // The start of this machine's /etc/passwd, which no run may ever read.
    static QByteArray passwdMarker();
};

// Which of the two lowered time-outs alone can end the case.
enum class EndedBy {
    Anything,     // the server's own answer, a limit or a check ends it at once
    ConnectLimit, // only the connect time-out
    LowSpeed,     // only the low-speed time-out
    PageDeadline, // only the whole page's deadline
};

struct HostileCase
{
    const char *name;
    // Sets up the servers for the case and returns the URL to fetch.
    std::function<QString(HostileWeb &)> serve;
    // True: the fetch fails and counts as an empty page. False: the page is fetched and its
    // text after the conversion is `text`.
    bool fails;
    QString text;
    EndedBy endedBy = EndedBy::Anything;
};

// The whole table; the failing and the converting cases.
std::vector<HostileCase> hostileCases();
std::vector<HostileCase> failingCases();
std::vector<HostileCase> convertingCases();
// One case by name.
HostileCase hostileCase(const char *name);

// gtest prints parameters with this.
void PrintTo(const HostileCase &c, std::ostream *out);

// The sizes the program must hold to, as its README states them.
constexpr qint64 kBodyCapBytes = qint64(64) * 1024 * 1024;
constexpr qint64 kGigabyte = qint64(1) << 30;
