#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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
