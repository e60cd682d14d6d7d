// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// Why a page could not be fetched, as a person is told it: what went wrong (kind) and the one
// number that goes with it (an HTTP status, seconds, a size, a certificate's verify result, a
// libcurl code). Made where the fetch knows it (CurlTransfer::failureOf, the robots.txt cache,
// Inet for an item that is no URL) and carried with the empty page to the run; text() gives the
// few words that the headless tool's lines, the retry lines and the robots.txt line say.
struct FetchFailure
{
    enum class Kind {
        None, // nothing went wrong, or nothing is known
        // The item itself.
        EmptyItem,
        NotWebUrl,  // a scheme other than http or https
        BadUrl,     // no URL a browser would read, or one without a host
        UrlRefused, // libcurl refuses the URL (too long, say)
        // The connection.
        HostNotFound,
        ProxyNotFound,
        ConnectionRefused,
        HostUnreachable,
        CouldNotConnect,
        ConnectTimeout, // number: seconds
        PageTimeout,    // number: seconds
        TooSlow,        // number: seconds, rate: bytes a second
        ConnectionCut,
        EmptyReply,
        // TLS.
        CertificateUntrusted, // number: the certificate's verify result (an X.509 error)
        CertificateWrongHost,
        TlsFailed,
        // The answer.
        HttpStatus,       // number: the status
        TooLarge,         // number: the most bytes a page may have
        TooManyRedirects, // number: the most redirects followed
        RedirectNotWeb,
        BadCoding,
        CutShort,
        OutOfMemory,
        EmptyPage,
        // The rules of the run.
        RobotsForbidden,
        // The rendering helper's browser engine did not load the page.
        NotLoaded,
        // Any other failure of the transfer; number: the libcurl code.
        Transfer,
    };

    Kind kind = Kind::None;
    qint64 number = 0;
    qint64 rate = 0;
    // The failure was the fetch of the host's robots.txt, which then forbids the host's pages.
    bool ofRobotsTxt = false;

    static FetchFailure of(Kind kind, qint64 number = 0)
    {
        FetchFailure failure;
        failure.kind = kind;
        failure.number = number;
        return failure;
    }
    bool known() const { return kind != Kind::None; }

    // The words, in the language of MessageLanguage: "HTTP 404 Not Found", "connection refused",
    // "timed out after 30 s"; empty for None.
    QString text() const;

    // The reason phrase of an HTTP status that pages commonly fail with ("Not Found"); empty for
    // any other.
    static QString statusPhrase(qint64 status);

    friend bool operator==(const FetchFailure &, const FetchFailure &) = default;
};
