// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Tells when a page has come to rest after its load: the load event and its handlers are over,
// no fetch() or XMLHttpRequest is in flight (nor the reading of a fetched body, nor a script
// added after the load), no timer is due within a second, no animation frame is asked for, and
// the document has not changed for a frame. A script in the page's own world (it has to see the
// page's timers and requests) counts all of these from the moment the document is created, and
// says so on the page's console with a word that only this helper knows; RenderPage hears it.
//
// A page may keep some of these going for ever (an interval, a poll, an animation): PageLoad
// stops waiting for them a few seconds after the load.
class RestWatch
{
public:
    // A new word each time: a page cannot guess it to be taken before its time.
    static QString newWord();
    // The script to run as each document is created, in the main world; `holdMs` after the load,
    // when the page is no longer waited for, it stops drawing animation frames of its own.
    static QString script(const QString &word, int holdMs);

    // How far ahead a timer still counts: one due later is not waited for.
    static constexpr int kTimerHorizonMs = 1000;
    // The document must stay unchanged this long, about a frame.
    static constexpr int kFrameMs = 16;
};
