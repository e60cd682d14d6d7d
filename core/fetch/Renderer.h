// SPDX-License-Identifier: MIT
#pragma once

// The run's side of page rendering: pages are loaded by a helper program of ours,
// morvane-render, which holds the browser engine; the core never links it. The helper is
// started when the first page is asked for, serves every page of the session (several at once,
// one for each fetching worker) and goes with the session or the Renderer. It speaks the frames
// of RenderProtocol.h over its standard input and output; a thread of the Renderer's own does
// all the talking, so the fetching workers simply wait for their pages.
//
// The helper is the file named by MORVANE_RENDER_HELPER when that is set, else morvane-render
// beside the running program, else in the install's libexec folder, else in its bin folder.
#include "fetch/FetchLimits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class Renderer
{
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    struct Result
    {
        bool rendered = false;
        QByteArray html; // UTF-8
        // Not empty: the helper cannot be used at all (missing, or its engine cannot start);
        // the text says why. Every page asked for after that gets the same until the next
        // session.
        QString helperFailure;
    };

    // Loads the page in the helper and returns its HTML once it has settled; a page that cannot
    // be loaded is not rendered (a failed fetch). Returns soon after `abort` is set, not
    // rendered. Called from several threads at once.
    Result render(const QByteArray &url, const FetchLimits &limits, const std::atomic<bool> &abort);

    // A new session: the helper of the last one, when there is one, is told to end, so nothing a
    // page kept in it (cookies, caches) reaches the next session; the next page starts another.
    void endSession();

    // Why the helper could not be used, or empty.
    QString problem() const;

    // Where the helper is looked for, in order.
    static QStringList helperCandidates();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
