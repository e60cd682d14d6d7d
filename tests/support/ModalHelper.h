// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Makes the window the active one, as a click on it would: Qt 6.5 moved this from the
// application to the widget.
inline void makeActive(QWidget *window)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    window->activateWindow();
#else
    QApplication::setActiveWindow(window);
#endif
}

// Stands in for a person answering a modal window (file dialog, settings window, ...): once a
// modal window of type T is active, runs `answer` on it. Call before the code that opens the
// window; the answer must close it (accept(), reject(), close(), a click). When no such window
// comes within the time-out the test fails, unless the window is optional.
//
// A window that is still the active one a moment after it was answered is answered again, as a
// person would click once more: a file dialog still loading its folder on another thread may
// not take the first accept(). Only that same window is answered again, a few times at most.
template<class T>
void answerNextModal(std::function<void(T *)> answer, int timeoutMs = 10000, bool optional = false)
{
    struct State
    {
        int elapsed = 0;
        int answers = 0;
        QPointer<QWidget> answered;
    };
    constexpr int kTickMs = 10;
    constexpr int kMaxAnswers = 20;
    auto *timer = new QTimer(qApp);
    auto state = std::make_shared<State>();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, answer, timeoutMs, optional] {
        state->elapsed += kTickMs;
        QWidget *active = QApplication::activeModalWidget();
        if (state->answers > 0) {
            // Waiting for the answered window to go; another window on top of it (a question it
            // asked) is someone else's to answer.
            if (state->answered && state->answered->isVisible() && state->answers < kMaxAnswers) {
                if (active == state->answered && state->elapsed % 100 == 0) {
                    ++state->answers;
                    answer(static_cast<T *>(active));
                }
                return;
            }
            timer->stop();
            timer->deleteLater();
            return;
        }
        T *window = qobject_cast<T *>(active);
        if (window == nullptr && state->elapsed < timeoutMs)
            return;
        if (window) {
            state->answered = window;
            state->answers = 1;
            state->elapsed = 0;
            answer(window);
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (!optional)
            ADD_FAILURE() << "no modal window came to be answered";
    });
    timer->start(kTickMs);
}

// For windows that may not take an answer at once (a file dialog still reading its folder on
// another thread ignores an accept): once a modal window of type T is active, runs `answer` on
// it again every 100 ms until it has gone. A window that is still up `boundMs` after it came is
// closed as rejected, with any box it opened on top, and fails the test, so the test goes on
// instead of hanging; a window that never comes fails it too. Returns at once; the answers run
// from the event loop, each one posted, so an answer that opens a box of its own never stops the
// clock.
template<class T> void answerUntilGone(std::function<void(T *)> answer, int boundMs = 10000)
{
    struct State
    {
        int elapsed = 0;
        bool came = false;
        QPointer<T> window;
    };
    constexpr int kTickMs = 20;
    constexpr int kRepeatMs = 100;
    auto *timer = new QTimer(qApp);
    auto state = std::make_shared<State>();
    const auto post = [answer](T *window) {
        QMetaObject::invokeMethod(
            window, [window, answer] { answer(window); }, Qt::QueuedConnection);
    };
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, post, boundMs] {
        state->elapsed += kTickMs;
        const auto finish = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        if (!state->came) {
            T *window = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!window) {
                if (state->elapsed >= boundMs) {
                    ADD_FAILURE() << "no modal window came to be answered";
                    finish();
                }
                return;
            }
            state->came = true;
            state->window = window;
            state->elapsed = 0;
            post(window);
            return;
        }
        if (!state->window || !state->window->isVisible()) {
            finish();
            return;
        }
        if (state->elapsed >= boundMs) {
            ADD_FAILURE() << "the modal window was still open " << boundMs << " ms after it came";
            // Whatever is on top of it first: a box it opened waits in a loop of its own.
            for (int i = 0; i < 10 && state->window && state->window->isVisible(); ++i) {
                if (auto *top = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    top->done(QDialog::Rejected);
                else
                    static_cast<QDialog *>(state->window.data())->done(QDialog::Rejected);
            }
            finish();
            return;
        }
        if (state->elapsed % kRepeatMs == 0 && QApplication::activeModalWidget() == state->window)
            post(state->window);
    });
    timer->start(kTickMs);
}
