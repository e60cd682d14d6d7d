// SPDX-License-Identifier: MIT
#pragma once

#include "fetch/FetchLimits.h"
#include "fetch/FetchPolicy.h"
#include "fetch/Prefetcher.h"
#include "run/PageStep.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class FetchWait;

// The HTTP transfer, on libcurl. Every fetch runs on a worker of Inet's own (FetchPool), each
// keeping its connections alive from page to page; OpenURL is synchronous for its caller, which
// waits through a FetchWait: the core's blocks, the windows' keeps them live.
//
// Every way a fetch can fail (bad URL, empty text, a scheme other than http or https, DNS,
// refused, reset, time-out, HTTP status 400 or more, a body over the size limit, a TLS failure)
// gives the empty text, and so does anything else a server can cause: a header line too long for
// memory, a compressed body cut short, a page that does not come in whole within its deadline.
// OpenURL throws InetError only for failures of the program itself (libcurl cannot start or make a
// transfer), and ProgramEnding when the program ended during the wait.
class Inet : public Prefetcher
{
public:
    using Limits = FetchLimits;

    // wait may be null: the core's blocking wait is used then. It must outlive the Inet.
    explicit Inet(FetchWait *wait = nullptr);
    ~Inet() override;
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

    // Rendering: each page is loaded in a browser engine, in a helper program (Renderer), and
    // its document's HTML, once the page has settled, is the page's text, decoded as a fetched
    // body would be; fetching ahead, jobs and the page step stay as they are. A helper that cannot
    // be used is a failure of the program: OpenURL and takePage throw InetError, and
    // renderProblem() says why. Off by default.
    void setRenderMode(bool on);
    bool renderMode() const;
    QString renderProblem() const;

    void setLimits(const Limits &limits);
    const Limits &limits() const;

    // Retries, limits per host, robots.txt and cookies (see FetchPolicy); changing it drops the
    // pages fetched ahead and starts the workers anew.
    void setPolicy(const FetchPolicy &policy);
    const FetchPolicy &policy() const;
    // The cookies the transfers hold now, written as a cookies.txt file through a temporary
    // file, readable and writable by the owner alone. Throws FileWriteError when the file
    // cannot be written, InetError when libcurl cannot give them.
    void saveCookies(const QString &path);

    // Fetching ahead. With jobs 1 or more, fetches run on `jobs` workers: prefetch(url) queues a
    // page that OpenURL(url) will ask for later, and OpenURL takes the oldest such page for the
    // same URL text, or queues the fetch in front and waits for it. Pages nobody takes are
    // dropped with the session. With jobs 0 (the default) there is one worker, prefetch does
    // nothing and each page is fetched when OpenURL asks for it.
    void setJobs(int jobs);
    // Prefetcher: see there.
    void prefetch(const QString &url, bool afterOldestComesInWhole = false) override;
    void dropPrefetched(const QString &url) override;
    void requeueDropped() override;

    // The step each page takes on the worker that fetched it, as soon as it has come in (see
    // PageStep::advanceOnWorker; called from several threads at once). Only with jobs 1 or more;
    // null (the default) leaves the whole step to the caller. Changing it drops the pages
    // fetched ahead. Pages are then taken with takePage; OpenURL is for an Inet without a step.
    void setPageStep(std::shared_ptr<const PageStep> step);

    // The page for OpenURL(url, 0), as far as the step on the workers took it: fetched (not
    // decoded yet) when there is none, decoded (the empty text when nothing could be fetched) or
    // converted. What the step failed with there is thrown here.
    PageState takePage(const QString &url);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
