// SPDX-License-Identifier: MIT
// The HTTP server the whole-run benchmarks (bench/run) fetch from: HTTP/1.1 with keep-alive and
// Content-Length, one thread per connection, bound to 127.0.0.1 only. It prints its port on
// stdout once it listens and serves generated pages until it is killed:
//
//   /p/<size>/<n>          a page of about <size> bytes shaped like a real one (head with
//                          script and style, attribute-heavy markup, Japanese text, CR LF and
//                          bare LF line breaks, TAB and blank indentation, empty lines)
//   /t/<size>/<n>          a page of about <size> bytes that is mostly running text, so that
//                          its converted text is nearly as large as the page
//   /j/<size>/<n>          a page of about <size> bytes of dense Japanese running text, a
//                          tag every few hundred characters
//   /l/<n>                 a page whose text a script writes after it has loaded, in one of
//                          five ways picked by <n>: a timer of 100 ms, one of 900 ms, fetch()
//                          and XMLHttpRequest of /d/300/x/<n>, a chain of three 200 ms timers
//   /x/<n>                 the plain text that /l/<n> writes
//   /d/<ms>/p/...          the same page, answered after waiting <ms> milliseconds (any kind)
//
// <n> seeds the page: the same path always gives the same bytes. Pages are built from a few
// fixed pieces picked by a small generator, so building one costs about as much as copying it
// and a client's time is spent on the transfer, not here.
//
//   bench_server [--port N] [--delay-ms MS]
//
// --delay-ms waits that long before every answer (on top of a /d/ prefix).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

namespace {

// A request head larger than this is refused; a client that sends nothing for this long is
// dropped, so no thread waits for ever on a connection a client forgot.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr int kIdleSeconds = 30;
// Limits the size a path may ask for to 67,108,864 bytes. Each connection thread holds its own
// page, so memory use grows with the number of open connections.
constexpr std::size_t kMaxPageBytes = 64 * 1024 * 1024;
constexpr unsigned kMaxDelayMs = 60'000;

// A fixed linear congruential generator: the page for a seed is the same in every run.
class Lcg
{
public:
    // The multiplier is odd, so multiplying modulo 2^64 maps different seeds to different start
    // states. Neighbouring seeds such as 1 and 2 start far apart, and seed 0 starts at the added
    // constant.
    explicit Lcg(std::uint64_t seed)
        : m_state(seed * 0x9E3779B97F4A7C15ULL + 0x4d6f7276616e65ULL)
    {}

    // Gives a value from 0 to bound - 1 and moves the state on by one step. The bound must not be
    // 0, because it is the divisor.
    unsigned next(unsigned bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of a generator modulo a power of two repeat after very short cycles, so the
        // shift drops them and keeps the upper 31 bits.
        return static_cast<unsigned>((m_state >> 33) % bound);
    }

private:
    std::uint64_t m_state;
};

// Takes the array by reference so that N is its real length and the index stays in range. Each
// call uses up one generator step.
template<std::size_t N> std::string_view pick(Lcg &rng, const std::string_view (&pieces)[N])
{
    return pieces[rng.next(N)];
}

// Sizes count bytes, not characters: a kana or kanji takes three bytes in UTF-8. Changing the
// number or order of the pieces in a table changes the bytes served for a given path.
constexpr std::string_view kJapanese[] = {
    "今日は朝から雨が降っていましたが、午後には晴れました。",
    "この記事では、新しい機能の使い方をくわしく説明します。",
    "東京都内の図書館で、古い地図の展示会が開かれています。",
    "詳しくは下の表をご覧ください。",
    "ひらがなとカタカナと漢字がまざった文章です。",
    "駅から徒歩五分、営業時間は午前十時から午後七時までです。",
};

constexpr std::string_view kLatin[] = {
    "The committee met on Tuesday and agreed on the budget for the next fiscal year. ",
    "Shipping takes three to five business days; tracking numbers are sent by mail. ",
    "Version 3.10 fixes a crash when the list holds more than a thousand entries. ",
    "Please read the terms below before you sign up for the newsletter. ",
    "Opening hours: 10:00-19:00, closed on the second Wednesday of each month. ",
    "Prices include tax &amp; handling; see the table for regional surcharges. ",
    "A  wide  spaced  line   that   the   conversion   folds   into   single   blanks. ",
};

constexpr std::string_view kBreaks[] = {"\r\n", "\n", "\r\n\r\n", "\r\n\r\n\r\n", "\n\n"};
constexpr std::string_view kIndents[] = {"", "\t", "\t\t", "    ", "        ", "\t  "};

constexpr std::string_view kHead = "<!DOCTYPE html>\r\n<html lang=\"ja\">\r\n<head>\r\n"
                                   "<meta charset=\"UTF-8\">\r\n<title>お知らせ一覧</title>\r\n"
                                   "<script type=\"text/javascript\">\n"
                                   "\tfunction pick(a, b) {\n"
                                   "\t\tif (a < b && b > 0) { return a; }\n"
                                   "\t\treturn b;\n\t}\n"
                                   "</script>\r\n"
                                   "<style type=\"text/css\">\n"
                                   "  body { margin: 0; font-family: sans-serif; }\n"
                                   "  div.entry > p { line-height: 1.5; }\n"
                                   "</style>\r\n</head>\r\n<body>\r\n";
constexpr std::string_view kTail = "</body>\r\n</html>\r\n";

void appendNumber(std::string &out, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the conversion fits and its error code needs no
    // check. to_chars writes no terminating null, hence the append up to result.ptr.
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, result.ptr);
}

// One entry of a page shaped like a news or shop page: mostly markup around short texts.
void appendMarkupEntry(std::string &page, Lcg &rng, std::uint64_t id)
{
    // The indent and line break are drawn once and reused for the whole entry, so its lines align.
    // Every draw advances the shared generator, so reordering these statements would change the
    // page.
    const std::string_view indent = pick(rng, kIndents);
    const std::string_view lineBreak = pick(rng, kBreaks);
    page += indent;
    page += "<div class=\"entry\" id=\"e";
    appendNumber(page, id);
    page += "\" style=\"padding: 4px;\" data-kind=\"news\">";
    page += lineBreak;
    for (unsigned p = 1 + rng.next(3); p > 0; --p) {
        page += indent;
        page += "\t<p class=\"body\">";
        for (unsigned s = 1 + rng.next(4); s > 0; --s) {
            // About one sentence in three is Latin. The condition takes one draw and the chosen
            // pick a second one, in that order.
            page += rng.next(3) == 0 ? pick(rng, kLatin) : pick(rng, kJapanese);
            if (rng.next(4) == 0)
                page += "  ";
        }
        page += "</p>";
        page += pick(rng, kBreaks);
    }
    page += indent;
    page += "\t<a href=\"https://example.com/news/";
    appendNumber(page, id);
    page += ".html\" target=\"_blank\" title=\"続きを読む\">続きを読む</a>\n";
    if (rng.next(3) == 0) {
        page += indent;
        page += "\t<table border=\"1\" cellpadding=\"2\">\r\n";
        // Rows are numbered downwards: a draw of 2 makes r start at 3 and gives rows 3, 2 and 1.
        for (unsigned r = 1 + rng.next(3); r > 0; --r) {
            page += indent;
            page += "\t\t<tr><td align=\"right\">";
            appendNumber(page, r);
            page += "</td><td>価格 &yen;1,200</td></tr>\r\n";
        }
        page += indent;
        page += "\t</table>\r\n";
    }
    page += indent;
    page += "</div>";
    page += lineBreak;
}

// One paragraph of a page that is mostly text: long runs of sentences, a few tags.
void appendTextParagraph(std::string &page, Lcg &rng)
{
    page += "<p>";
    // Gives 8 to 23 sentences in one paragraph. The mix is mostly Latin here, with about one
    // Japanese sentence in eight.
    for (unsigned s = 8 + rng.next(16); s > 0; --s) {
        page += rng.next(8) == 0 ? pick(rng, kJapanese) : pick(rng, kLatin);
        if (rng.next(6) == 0)
            page += "\r\n";
    }
    page += "</p>";
    page += pick(rng, kBreaks);
}

// One paragraph of dense Japanese text: nothing but sentences, a line break now and then.
void appendJapaneseParagraph(std::string &page, Lcg &rng)
{
    page += "<p>";
    for (unsigned s = 8 + rng.next(16); s > 0; --s) {
        page += pick(rng, kJapanese);
        if (rng.next(6) == 0)
            page += "\r\n";
    }
    page += "</p>";
    page += pick(rng, kBreaks);
}

enum class PageKind { Markup, Text, Japanese, Late, Piece };

// The text a late-writing page ends with: a few sentences picked by its seed.
std::string lateText(std::uint64_t seed)
{
    Lcg rng(seed);
    std::string text = "late page ";
    appendNumber(text, seed);
    for (unsigned s = 2 + rng.next(3); s > 0; --s) {
        text += ' ';
        text += pick(rng, kJapanese);
    }
    return text;
}

// The page's source holds a skeleton and a script; the text it shows once the script has run is
// only in the script (or on the server), in the way picked by the seed.
void buildLatePage(std::string &page, std::uint64_t seed)
{
    page = "<!DOCTYPE html>\r\n<html lang=\"ja\"><head><meta charset=\"UTF-8\"><title>late ";
    appendNumber(page, seed);
    page += "</title></head>\r\n<body><p>loading</p><script>\n"
            "function write(text) {\n"
            "  const h = document.createElement('h1'); h.textContent = 'late';\n"
            "  const p = document.createElement('p'); p.textContent = text;\n"
            "  document.body.replaceChildren(h, p);\n"
            "}\n";
    const std::string text = lateText(seed);
    const std::string piece = "'/d/300/x/" + std::to_string(seed) + "'";
    switch (seed % 5) {
    case 0:
        page += "setTimeout(() => write('" + text + "'), 100);\n";
        break;
    case 1:
        page += "setTimeout(() => write('" + text + "'), 900);\n";
        break;
    case 2:
        page += "fetch(" + piece + ").then(r => r.text()).then(write);\n";
        break;
    case 3:
        page += "const x = new XMLHttpRequest(); x.open('GET', " + piece
                + ");\nx.onload = () => write(x.responseText); x.send();\n";
        break;
    default:
        page += "setTimeout(() => setTimeout(() => setTimeout(() => write('" + text
                + "'), 200), 200), 200);\n";
        break;
    }
    page += "</script></body></html>\r\n";
}

void buildPage(std::string &page, PageKind kind, std::size_t size, std::uint64_t seed)
{
    if (kind == PageKind::Late) {
        buildLatePage(page, seed);
        return;
    }
    if (kind == PageKind::Piece) {
        page = lateText(seed);
        return;
    }
    Lcg rng(seed);
    page.clear();
    page.reserve(size + 4096);
    page += kHead;
    std::uint64_t id = seed * 1000;
    while (page.size() + kTail.size() < size) {
        if (kind == PageKind::Markup)
            appendMarkupEntry(page, rng, ++id);
        else if (kind == PageKind::Text)
            appendTextParagraph(page, rng);
        else
            appendJapaneseParagraph(page, rng);
    }
    page += kTail;
}

// Reads decimal digits at the front of rest and removes them, so "4096/7" yields 4096 and leaves
// "/7". A sign, a leading blank, an empty text or a number beyond 64 bits fails and leaves both
// rest and value as they were.
bool parseNumber(std::string_view &rest, std::uint64_t &value)
{
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (result.ec != std::errc() || result.ptr == rest.data())
        return false;
    rest.remove_prefix(static_cast<std::size_t>(result.ptr - rest.data()));
    return true;
}

// Leaves rest unchanged when the prefix does not match, so a caller can try one prefix after
// another.
bool consume(std::string_view &rest, std::string_view prefix)
{
    if (!rest.starts_with(prefix))
        return false;
    rest.remove_prefix(prefix.size());
    return true;
}

struct PageRequest
{
    PageKind kind = PageKind::Markup;
    std::uint64_t size = 0;
    std::uint64_t seed = 0;
    std::uint64_t delayMs = 0;
};

// Parses "[/d/<ms>]/p|t|j/<size>/<n>" or "[/d/<ms>]/l|x/<n>", with an optional query that is
// ignored.
bool parsePath(std::string_view path, PageRequest &request)
{
    if (const std::size_t query = path.find('?'); query != std::string_view::npos)
        path = path.substr(0, query);
    if (consume(path, "/d/")) {
        if (!parseNumber(path, request.delayMs) || request.delayMs > kMaxDelayMs)
            return false;
    }
    if (consume(path, "/p/"))
        request.kind = PageKind::Markup;
    else if (consume(path, "/t/"))
        request.kind = PageKind::Text;
    else if (consume(path, "/j/"))
        request.kind = PageKind::Japanese;
    else if (consume(path, "/l/"))
        request.kind = PageKind::Late;
    else if (consume(path, "/x/"))
        request.kind = PageKind::Piece;
    else
        return false;
    if (request.kind == PageKind::Late || request.kind == PageKind::Piece)
        return parseNumber(path, request.seed) && path.empty();
    if (!parseNumber(path, request.size) || request.size > kMaxPageBytes || !consume(path, "/"))
        return false;
    return parseNumber(path, request.seed) && path.empty();
}

// Sends all parts in order, carrying on after partial writes. The count must not exceed 2, the
// size of the local copy, which is needed because the loop changes the addresses and lengths.
bool sendAll(int fd, const iovec *parts, int count)
{
    iovec local[2];
    std::copy(parts, parts + count, local);
    iovec *next = local;
    while (count > 0) {
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = static_cast<std::size_t>(count);
        // With MSG_NOSIGNAL a connection closed by the client shows up as an error return instead
        // of a signal that could end the process.
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        auto left = static_cast<std::size_t>(sent);
        // Skips the parts that went out whole. With a head of 100 bytes, a body of 1000 and 300
        // sent, the head is dropped and the body continues at offset 200 with 800 left. The
        // comparison includes equality so that an empty body is dropped too.
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char *>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return true;
}

bool sendAnswer(int fd,
                std::string_view status,
                std::string_view contentType,
                std::string_view body,
                bool headOnly,
                bool keepAlive)
{
    std::string head = "HTTP/1.1 ";
    head += status;
    head += "\r\nContent-Type: ";
    head += contentType;
    head += "\r\nContent-Length: ";
    // The length is that of the full body even for HEAD, where the body part below is sent with
    // length 0.
    appendNumber(head, body.size());
    head += keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    // Head and body go out through one gathered write, so the page is not copied behind the head.
    // The cast is needed because iovec has no const form; sending only reads the bytes.
    iovec parts[2] = {{head.data(), head.size()},
                      {const_cast<char *>(body.data()), headOnly ? 0 : body.size()}};
    return sendAll(fd, parts, 2);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The views point into the connection's receive buffer, so they hold only until that buffer is
// changed. An object returned early keeps valid at false, which the caller answers with 400.
struct RequestHead
{
    std::string_view method;
    std::string_view path;
    bool keepAlive = true;
    std::uint64_t contentLength = 0;
    bool valid = false;
};

RequestHead parseHead(std::string_view head)
{
    RequestHead request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    // The first and last blanks delimit the path. A line with fewer than two blanks has no
    // separate version and is rejected.
    const std::size_t firstBlank = requestLine.find(' ');
    const std::size_t lastBlank = requestLine.rfind(' ');
    if (firstBlank == std::string_view::npos || lastBlank == firstBlank)
        return request;
    request.method = requestLine.substr(0, firstBlank);
    request.path = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    const std::string_view version = requestLine.substr(lastBlank + 1);
    // HTTP/1.1 connections stay open by default and other versions close; a Connection header can
    // override either below.
    request.keepAlive = version == "HTTP/1.1";
    // The head passed in still ends with the line break of its last line, and the loop stops
    // there. For "GET / HTTP/1.1", CR LF, "Host: a", CR LF (25 bytes), lineEnd goes from 14 to 23,
    // and 23 + 2 is no longer below 25.
    while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Connection")) {
            if (equalsIgnoringCase(value, "close"))
                request.keepAlive = false;
            else if (equalsIgnoringCase(value, "keep-alive"))
                request.keepAlive = true;
        } else if (equalsIgnoringCase(name, "Content-Length")) {
            std::string_view digits = value;
            // Without a readable length the start of the next request cannot be found, so the
            // whole head counts as invalid.
            if (!parseNumber(digits, request.contentLength))
                return request;
        }
    }
    request.valid = true;
    return request;
}

struct ServerOptions
{
    std::uint64_t delayMs = 0;
};

// Answers the requests of one connection in turn until the client closes it, asks to close it,
// or stays silent for kIdleSeconds.
void serveConnection(int fd, ServerOptions options)
{
    std::string buffer;
    std::string page;
    char chunk[16 * 1024];
    for (;;) {
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHeadBytes) {
                sendAnswer(
                    fd, "431 Request Header Fields Too Large", "text/plain", "", false, false);
                close(fd);
                return;
            }
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                close(fd);
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        const RequestHead request = parseHead(std::string_view(buffer).substr(0, headEnd + 2));
        std::size_t consumed = headEnd + 4;
        if (!request.valid) {
            sendAnswer(fd, "400 Bad Request", "text/plain", "bad request\n", false, false);
            close(fd);
            return;
        }
        // A body (not expected for GET) is read and dropped so the next request lines up.
        std::uint64_t bodyLeft = request.contentLength;
        const std::size_t inBuffer = std::min<std::uint64_t>(bodyLeft, buffer.size() - consumed);
        consumed += inBuffer;
        bodyLeft -= inBuffer;
        while (bodyLeft > 0) {
            const ssize_t got = recv(fd, chunk, std::min<std::uint64_t>(sizeof chunk, bodyLeft), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                close(fd);
                return;
            }
            bodyLeft -= static_cast<std::uint64_t>(got);
        }

        const bool headOnly = request.method == "HEAD";
        PageRequest pageRequest;
        bool sent;
        if (request.method != "GET" && !headOnly) {
            sent = sendAnswer(fd,
                              "405 Method Not Allowed",
                              "text/plain",
                              "method not allowed\n",
                              false,
                              request.keepAlive);
        } else if (!parsePath(request.path, pageRequest)) {
            sent = sendAnswer(
                fd, "404 Not Found", "text/plain", "not found\n", headOnly, request.keepAlive);
        } else {
            const std::uint64_t delayMs = options.delayMs + pageRequest.delayMs;
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            buildPage(page, pageRequest.kind, pageRequest.size, pageRequest.seed);
            const std::string_view type = pageRequest.kind == PageKind::Piece
                                              ? "text/plain; charset=UTF-8"
                                              : "text/html; charset=UTF-8";
            sent = sendAnswer(fd, "200 OK", type, page, headOnly, request.keepAlive);
        }
        buffer.erase(0, consumed);
        if (!sent || !request.keepAlive) {
            close(fd);
            return;
        }
    }
}

[[noreturn]] void usage()
{
    std::fputs("usage: bench_server [--port N] [--delay-ms MS]\n", stderr);
    std::exit(64);
}

// Reads the value after option i and advances i, so the caller's loop skips it. A missing value,
// trailing characters or a number above max ends the program through usage.
std::uint64_t numberArgument(int argc, char **argv, int &i, std::uint64_t max)
{
    if (i + 1 >= argc)
        usage();
    std::string_view text = argv[++i];
    std::uint64_t value = 0;
    if (!parseNumber(text, value) || !text.empty() || value > max)
        usage();
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    ServerOptions options;
    std::uint64_t port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--port")
            port = numberArgument(argc, argv, i, 65535);
        else if (arg == "--delay-ms")
            options.delayMs = numberArgument(argc, argv, i, kMaxDelayMs);
        else
            usage();
    }

    // Sends on connections already suppress this signal; ignoring it also covers printing the port
    // to a closed pipe.
    signal(SIGPIPE, SIG_IGN);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        std::perror("bench_server: socket");
        return 1;
    }
    const int on = 1;
    // Lets a restarted server bind the same port while old connections on it are still in
    // TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(listener, 128) != 0) {
        std::perror("bench_server: bind");
        return 1;
    }
    // With port 0 the system picks a free port during bind, so the actual number has to be read
    // back.
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    // Output to a pipe is held in a buffer, and the accept loop keeps running, so without the
    // flush a waiting script would not see the port. The socket already listens, so the reader can
    // connect at once.
    std::fflush(stdout);

    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                // When descriptors run out, the pending connection stays queued and accept would
                // fail again immediately. The pause avoids a busy loop while other threads close
                // theirs.
                if (errno == EMFILE || errno == ENFILE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::perror("bench_server: accept");
            return 1;
        }
        // Turns off Nagle's algorithm, so the last short segment of an answer is not held back
        // until earlier data is acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const timeval idle{kIdleSeconds, 0};
        // Applies to each recv separately: a client that keeps sending something within the limit
        // stays connected.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
        // The thread takes over fd and closes it on every return path. It is detached because
        // nothing joins it, and it gets its own copy of the options.
        std::thread(serveConnection, fd, options).detach();
    }
}
