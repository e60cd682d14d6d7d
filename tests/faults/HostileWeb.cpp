// SPDX-License-Identifier: MIT
#include "faults/HostileWeb.h"

#include <QFile>
#include <QStringEncoder>

#include <stdexcept>
#include <string>

namespace {

using Fault = FaultServer::Fault;
using Framing = FaultServer::Framing;
using Route = FaultServer::Route;

// Shared by the plain HTTP cases: it installs the route before it hands out the URL, so the caller
// can fetch at once. The server belongs to `w`, which must outlive the fetch.
QString serveOnWeb(HostileWeb &w, const Route &route)
{
    w.web.setRoute(HostileWeb::hostilePath(), route);
    return w.web.url(HostileWeb::hostilePath());
}

// Uses the server whose certificate SSL_CERT_FILE names, so a failure here comes from how the
// connection ends and not from the certificate check. `tls` in its place would make both
// close_notify cases fail alike.
QString serveOnTrustedTls(HostileWeb &w, const Route &route)
{
    w.trusted.setRoute(HostileWeb::hostilePath(), route);
    return w.trusted.url(HostileWeb::hostilePath());
}

// A page over TLS whose body ends where the connection does, with or without close_notify.
Route closedOverTls(bool closeNotify)
{
    Route route = FaultServer::page("<p>a page that ends with its connection</p>");
    // With neither a length nor chunks, the end of the connection is the only sign that the body
    // is over. That is what makes closeNotify decide between a whole page and a cut one.
    route.framing = Framing::UntilClose;
    route.closeNotify = closeNotify;
    return route;
}

// Bodies are made when a case is served, not when the table is built: gtest builds the table in
// every test process, also to list the tests.
using MakeBody = QByteArray (*)();
using MakeRoute = Route (*)();

// A "<" whose ">" never comes: everything after it is one tag, and the text ends before it.
QByteArray unclosedTag()
{
    // The line must never contain a ">", or the tag would close. It is 45 bytes long, so 10 MiB /
    // 45 gives 233,016 repeats, and the one added brings the filler to 10,485,765 bytes, just past
    // 10 MiB.
    const QByteArray line = "a lone < and text without a closing bracket\r\n";
    return "<html><body>\r\nbefore the cut\r\n<"
           + line.repeated(10 * 1024 * 1024 / line.size() + 1);
}

// A million empty tags: each becomes a lone CR, and lone CRs go.
QByteArray millionEmptyTags()
{
    // Two million bytes of tags between the two paragraphs; the case expects "startend", with
    // nothing left between the words.
    return "<p>start</p>" + QByteArray("<>").repeated(1'000'000) + "<p>end</p>";
}

// A million empty tags, each before an LF: a million line breaks, and runs of empty lines
// become one.
QByteArray millionTagLines()
{
    // Differs from millionEmptyTags only by the LF, yet the expected text is "start\r\nend": the
    // million breaks shrink to a single one.
    return "<p>start</p>" + QByteArray("<>\n").repeated(1'000'000) + "<p>end</p>";
}

// The lambda keeps its own copy of the content type and only a pointer to the body's maker, so a
// ten-megabyte body exists only once `serve` runs. `text` is the page after conversion, not its
// source.
HostileCase
converting(const char *name, const QByteArray &contentType, MakeBody makeBody, const QString &text)
{
    return {name,
            [contentType, makeBody](HostileWeb &w) {
                return serveOnWeb(w, FaultServer::page(makeBody(), contentType));
            },
            false,
            text};
}

// For cases that need the HostileWeb itself, such as another server, a port number or several
// routes. The expected text stays empty, and `endedBy` tells inetEndedBy which time-out to lower.
HostileCase failing(const char *name,
                    std::function<QString(HostileWeb &)> serve,
                    EndedBy endedBy = EndedBy::Anything)
{
    return {name, std::move(serve), true, QString(), endedBy};
}

// Like converting(), for pages that need more than a body and a content type, such as a compressed
// one.
HostileCase convertingRoute(const char *name, MakeRoute makeRoute, const QString &text)
{
    return {name, [makeRoute](HostileWeb &w) { return serveOnWeb(w, makeRoute()); }, false, text};
}

// A page whose answer carries one header line of `bytes` bytes.
Route withHugeHeader(qsizetype bytes)
{
    Route route = FaultServer::page("<p>a page behind a huge header</p>");
    // The 7 bytes are "X-Big" plus the colon and space, so 102,402 gives a value of 102,395 bytes.
    // The line's own ending is not counted, and `bytes` must be above 7 for the value to hold
    // anything.
    route.headers.append({"X-Big", QByteArray(bytes - 7, 'h')}); // "X-Big: " is the rest
    return route;
}

// Sends `piece` bytes every `everyMs` milliseconds up to `bytes` in total. One byte every 200 ms
// is 5 bytes a second; 4096 every 250 ms is 16 KiB a second, so 32 MiB would take over half an
// hour, far beyond the lowered page deadline, and stays below the body cap.
Route trickle(qint64 bytes, qsizetype piece, int everyMs)
{
    Route route = FaultServer::fault(Fault::Trickle);
    route.streamBytes = bytes;
    route.trickleBytes = piece;
    route.trickleMs = everyMs;
    return route;
}

// The served page and the expected text of the whole-page cases are both made from this count, so
// they must keep using the same one.
constexpr int kCompressedLines = 20000;

// MakeRoute is a plain function pointer, so the lambdas given here cannot capture anything. A case
// that needs to read or change the servers goes through failing() instead.
HostileCase failingRoute(const char *name, MakeRoute makeRoute, EndedBy endedBy = EndedBy::Anything)
{
    return failing(
        name, [makeRoute](HostileWeb &w) { return serveOnWeb(w, makeRoute()); }, endedBy);
}

} // namespace

// The file is written in full before the environment changes. If opening or writing fails, the
// constructor throws with SSL_CERT_FILE untouched, which matters because the destructor does not
// run then.
TrustedCertificate::TrustedCertificate(const QByteArray &pem)
{
    const QString path = m_folder.filePath(QStringLiteral("trusted.pem"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size())
        throw std::runtime_error("cannot write the trusted certificate");
    // Closing flushes the buffered bytes, so whoever follows SSL_CERT_FILE finds the complete
    // certificate.
    file.close();
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for one set to nothing. Both must be read before qputenv replaces them.
    m_hadValue = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    m_oldValue = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", QFile::encodeName(path));
}

// Puts the variable back before m_folder, a member, is destroyed and deletes the file, so the
// variable does not outlast what it names. Objects whose lives overlap must end in reverse order,
// or an older value comes back too early.
TrustedCertificate::~TrustedCertificate()
{
    if (m_hadValue)
        qputenv("SSL_CERT_FILE", m_oldValue);
    else
        qunsetenv("SSL_CERT_FILE");
}

// The members are already built here, in the order they are declared; `trust` reads the
// certificate of `trusted` and so must stay below it. The two paths must match firstUrl() and
// lastUrl(), and the charset is named so that the good pages need no guessing.
HostileWeb::HostileWeb()
{
    web.setRoute(
        QStringLiteral("/first"),
        FaultServer::page("<h1>" + firstText().toUtf8() + "</h1>", "text/html; charset=utf-8"));
    web.setRoute(
        QStringLiteral("/last"),
        FaultServer::page("<h1>" + lastText().toUtf8() + "</h1>", "text/html; charset=utf-8"));
}

QString HostileWeb::expectedOutput(const QString &title,
                                   const QString &hostileUrl,
                                   const QString &hostileText) const
{
    const QString crLf = QStringLiteral("\r\n");
    // A block opens with a line break but does not end with one: the next block's break, or the
    // last crLf, closes its text. A failed page has empty text, which leaves one empty line
    // between its separator and the next.
    auto block = [&](const QString &url, const QString &text) {
        return crLf + QStringLiteral("--") + url + QStringLiteral("--") + crLf + text;
    };
    // The title's own break and the first block's opening one together make an empty line under
    // the title.
    return title + crLf + block(firstUrl(), firstText()) + block(hostileUrl, hostileText)
           + block(lastUrl(), lastText()) + crLf;
}

QString HostileWeb::withPassword(const QString &url)
{
    const qsizetype host = url.indexOf(QStringLiteral("://")) + 3;
    return url.left(host) + QStringLiteral("someone:") + password() + u'@' + url.mid(host);
}

// The first line without its line end, or an empty array if the file cannot be opened. A caller
// that searches for it must check for empty first, because every text contains the empty string.
QByteArray HostileWeb::passwdMarker()
{
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly))
        return {};
    return passwd.readLine().trimmed();
}

// Builds a new table on each call; no server is touched until a case's `serve` runs. The tests use
// the names as gtest parameter names, so they must be unique and made of letters, digits and
// underscores alone.
std::vector<HostileCase> hostileCases()
{
    const QString japaneseText = QStringLiteral("名前のない文字コード");
    // The bytes are valid UTF-8 under a label that names no known encoding, so the expected text
    // comes out only if the bytes themselves decide.
    MakeBody japanese = [] {
        return QStringLiteral("<p>名前のない文字コード</p>").toUtf8();
    };

    // An entry that names an EndedBy must also take at least 900 ms in FailingFetch, so name one
    // only where that time-out is really what ends the fetch.
    return {
        failingRoute(
            "SilentServer", [] { return FaultServer::fault(Fault::Silent); }, EndedBy::LowSpeed),
        failing(
            "ConnectNeverCompletes",
            [](HostileWeb &w) { return w.unanswered.url(HostileWeb::hostilePath()); },
            EndedBy::ConnectLimit),
        failing("ConnectionRefused",
                [](HostileWeb &w) { return w.refusing.url(HostileWeb::hostilePath()); }),
        failingRoute(
            "StallAfterHead",
            [] { return FaultServer::fault(Fault::StallAfterHead); },
            EndedBy::LowSpeed),
        failingRoute(
            "ResetMidBody",
            [] { return FaultServer::fault(Fault::ResetMidBody, QByteArray(256 * 1024, 'r')); }),
        failingRoute("GigabyteWithLength",
                     [] { return FaultServer::stream(kGigabyte, Framing::Length); }),
        failingRoute("GigabyteChunked",
                     [] { return FaultServer::stream(kGigabyte, Framing::Chunked); }),
        failingRoute("GigabyteUntilClose",
                     [] { return FaultServer::stream(kGigabyte, Framing::UntilClose); }),
        failingRoute("GzipBomb", [] { return FaultServer::gzipBomb(kGigabyte); }),
        failing("RedirectLoop",
                [](HostileWeb &w) {
                    // The hostile path leads into the loop but is not part of it: /hostile,
                    // /loop-a, /loop-b, /loop-a and so on. Every answer is a valid redirect, so
                    // only the limit on redirects ends the fetch.
                    w.web.setRoute(QStringLiteral("/loop-a"), FaultServer::redirect("/loop-b"));
                    w.web.setRoute(QStringLiteral("/loop-b"),
                                   FaultServer::redirect("/loop-a", 301));
                    return serveOnWeb(w, FaultServer::redirect("/loop-a"));
                }),
        failingRoute("RedirectToFile", [] { return FaultServer::redirect("file:///etc/passwd"); }),
        failing("RedirectToFtp",
                [](HostileWeb &w) {
                    // The target carries the web server's own port, so a client that did follow it
                    // would still reach only this test's server.
                    return serveOnWeb(
                        w,
                        FaultServer::redirect("ftp://127.0.0.1:" + QByteArray::number(w.web.port())
                                              + "/etc/passwd"));
                }),
        failing("SelfSignedTls",
                [](HostileWeb &w) {
                    // InetFaultsTest.cpp looks this case up by name and compares this exact body
                    // with what a client that trusts the certificate receives, so change them
                    // together.
                    w.tls.setRoute(HostileWeb::hostilePath(),
                                   FaultServer::page("<p>nobody vouches for this page</p>"));
                    return w.tls.url(HostileWeb::hostilePath());
                }),
        // Over TLS, a body that ends with its connection is whole only if TLS ended it.
        failing("TlsCutWithoutCloseNotify",
                [](HostileWeb &w) { return serveOnTrustedTls(w, closedOverTls(false)); }),
        // Whatever a server sends is at most that page's failure, never the run's.
        failingRoute("HeaderLineOf100KiB", [] { return withHugeHeader(102'402); }),
        failingRoute("HeaderLineOfAMegabyte", [] { return withHugeHeader(1 << 20); }),
        // A compressed body must reach the end of its stream, whatever its framing says.
        failingRoute("GzipCutAtHalf",
                     [] { return FaultServer::compressedPage("gzip", kCompressedLines, 50); }),
        failingRoute("GzipCutAt90Percent",
                     [] { return FaultServer::compressedPage("gzip", kCompressedLines, 90); }),
        failingRoute("DeflateCutAtHalf",
                     [] { return FaultServer::compressedPage("deflate", kCompressedLines, 50); }),
        failingRoute("GzipCutInWholeChunks",
                     [] {
                         // With chunked framing the cut lies inside the gzip data while the body
                         // around it ends properly, so only the decoder can notice that half is
                         // missing.
                         Route route = FaultServer::compressedPage("gzip", kCompressedLines, 50);
                         route.framing = Framing::Chunked;
                         return route;
                     }),
        failingRoute("UnaskedContentCoding",
                     [] {
                         // The body is plain text under a header that claims a coding. Passing the
                         // bytes on as they came would give a non-empty page, which the case
                         // counts as wrong.
                         Route route = FaultServer::page("<p>not really brotli</p>");
                         route.headers.append(
                             qMakePair(QByteArray("Content-Encoding"), QByteArray("br")));
                         return route;
                     }),
        // A byte now and then never trips a limit of bytes per second; a steady stream that
        // never ends meets the page's deadline.
        failingRoute(
            "TrickleOfAByteAFifthOfASecond",
            [] { return trickle(1 << 20, 1, 200); },
            EndedBy::LowSpeed),
        failingRoute(
            "SteadyStreamThatNeverEnds",
            [] { return trickle(kBodyCapBytes / 2, 4096, 250); },
            EndedBy::PageDeadline),
        convertingRoute(
            "GzipWhole",
            [] { return FaultServer::compressedPage("gzip", kCompressedLines); },
            FaultServer::compressedPageText(kCompressedLines)),
        convertingRoute(
            "DeflateWhole",
            [] { return FaultServer::compressedPage("deflate", kCompressedLines); },
            FaultServer::compressedPageText(kCompressedLines)),
        // The same page with TLS's own end is whole.
        {"TlsClosedWithCloseNotify",
         [](HostileWeb &w) { return serveOnTrustedTls(w, closedOverTls(true)); },
         false,
         QStringLiteral("a page that ends with its connection")},
        converting("UnknownCharsetInHeader",
                   "text/html; charset=x-no-such-encoding",
                   japanese,
                   japaneseText),
        converting("GarbageCharsetInHeader",
                   "text/html; charset=\"\x01\xff" + QByteArray(300, 'z') + "\"",
                   japanese,
                   japaneseText),
        // The label is ignored and the bytes are guessed: Shift_JIS.
        converting(
            "UnknownCharsetInMeta",
            "text/html",
            [] {
                // Only the paragraph is encoded; the tag before it is ASCII and reads the same in
                // Shift_JIS. These bytes are not valid UTF-8, so a plain UTF-8 reading cannot give
                // the expected text.
                return "<meta charset=\"no-such-encoding\">"
                       + QStringEncoder("Shift_JIS")
                             .encode(QStringLiteral("<p>日本語のページ</p>"));
            },
            QStringLiteral("日本語のページ")),
        converting(
            "NulBytes",
            "text/html",
            [] { return QByteArray("<p>before\0after</p>", 19); },
            QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after")),
        converting(
            "InvalidUtf8",
            "text/html; charset=utf-8",
            [] {
                // The length is given because a C string would stop at the first NUL; it must be
                // recounted whenever the literal changes. Here 15 bytes up to the first "</p>", 2
                // for the line break and 35 for the second paragraph make 52. Each of the three
                // stray bytes becomes one U+FFFD.
                return QByteArray(
                    "<p>nul\0here</p>\r\n<p>lone \x80 continuation, \xFF and \xFE</p>", 52);
            },
            QStringLiteral("nul") + QChar(u'\0')
                + QStringLiteral("here\r\nlone \uFFFD continuation, \uFFFD and \uFFFD")),
        converting("UnclosedTagTenMegabytes",
                   "text/html",
                   unclosedTag,
                   QStringLiteral("\r\nbefore the cut\r\n")),
        converting("MillionEmptyTags", "text/html", millionEmptyTags, QStringLiteral("startend")),
        converting("MillionTagLines", "text/html", millionTagLines, QStringLiteral("start\r\nend")),
        // A password in the URL is sent, and shown nowhere but in the output file.
        failing("PasswordOfARefusedPage",
                [](HostileWeb &w) {
                    // No route is set, since nothing answers at that port; only the URL matters.
                    return HostileWeb::withPassword(w.refusing.url(HostileWeb::hostilePath()));
                }),
        {"PasswordOfAServedPage",
         [](HostileWeb &w) {
             // The route is set for the path alone, and the user and password are added to the
             // finished URL afterwards.
             return HostileWeb::withPassword(
                 serveOnWeb(w, FaultServer::page("<p>a page behind a password</p>")));
         },
         false,
         QStringLiteral("a page behind a password")},
    };
}

// Moves the matching entries out of a table made for this call alone, which lives until the loop
// ends, and keeps their order.
std::vector<HostileCase> failingCases()
{
    std::vector<HostileCase> out;
    for (HostileCase &c : hostileCases()) {
        if (c.fails)
            out.push_back(std::move(c));
    }
    return out;
}

// Tests the same flag the other way round, so each case lands in exactly one of the two lists.
std::vector<HostileCase> convertingCases()
{
    std::vector<HostileCase> out;
    for (HostileCase &c : hostileCases()) {
        if (!c.fails)
            out.push_back(std::move(c));
    }
    return out;
}

// Compares the characters, not the pointers, so `name` must not be null. An unknown name throws,
// so a renamed case stops the test that asks for it instead of handing it an empty one.
HostileCase hostileCase(const char *name)
{
    for (HostileCase &c : hostileCases()) {
        if (std::string(c.name) == name)
            return std::move(c);
    }
    throw std::invalid_argument(std::string("no hostile case ") + name);
}

// gtest finds this through the namespace of HostileCase, so the two must stay in the same one.
void PrintTo(const HostileCase &c, std::ostream *out)
{
    *out << c.name;
}
