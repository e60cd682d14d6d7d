#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The HTTP transfer, on libcurl. OpenURL is synchronous for its caller: the transfer runs on a
// worker thread while the calling (UI) thread processes events with user input held back, so the
// window repaints and closing it still ends the program, while clicks and keys wait and take
// effect when the run next lets events through.
//
// Every way a fetch can fail (bad URL, empty text, a scheme other than http or https, DNS,
// refused, reset, time-out, HTTP status 400 or more, a body over the size limit, a TLS failure)
// gives the empty text. OpenURL throws InetError only for failures of the program itself (no
// memory, libcurl cannot start), and ProgramEnding when the program ended during the wait.
class Inet
{
public:
    struct Limits
    {
        long connectTimeoutSeconds = 30;
        // A transfer slower than 1 byte/s for this long is abandoned.
        long lowSpeedSeconds = 60;
        qint64 maxBodyBytes = qint64(64) * 1024 * 1024;
        long maxRedirects = 10;

        // The defaults above, with the two time-outs taken from the environment when set to a
        // whole number of seconds (1 or more): MORVANE_CONNECT_TIMEOUT and
        // MORVANE_LOW_SPEED_TIME. Tests lower them to see a silent server give up quickly.
        static Limits fromEnvironment();
    };

    Inet();
    ~Inet();
    Inet(const Inet &) = delete;
    Inet &operator=(const Inet &) = delete;

    // The integer property that the download run sets to 1 at the start of every run. Writing it
    // starts a new session: the next fetch begins with fresh connections, and the fetches after
    // it reuse them (keep-alive). It changes nothing else: proxies from the environment, TLS
    // checks and the time-outs stay as they are.
    void setSession(qint32 value);
    qint32 session() const;

    // dataType 0 asks for the body as text, decoded as PageDecoder says.
    QString OpenURL(const QString &url, int dataType);

    void setLimits(const Limits &limits);
    const Limits &limits() const;

    // Fetching ahead. With jobs 1 or more, fetches run on `jobs` workers of their own (each
    // keeping its connections alive): prefetch(url) queues a page that OpenURL(url) will ask for
    // later, and OpenURL takes the oldest such page for the same URL text, or queues the fetch
    // in front and waits for it. Pages nobody takes are dropped with the session. With jobs 0
    // (the default) prefetch does nothing and OpenURL fetches on the caller's own thread.
    void setJobs(int jobs);
    // afterOldestComesInWhole: the page is fetched only once the oldest page queued ahead and
    // not taken yet (the one the caller takes next) has come in whole, an answer with a body;
    // otherwise it is fetched when asked for.
    void prefetch(const QString &url, bool afterOldestComesInWhole = false);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
