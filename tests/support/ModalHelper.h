#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Stands in for a person answering a modal window (file dialog, settings window, ...): once a
// modal window of type T is active, runs `answer` on it, once. Call before the code that opens
// the window; the answer must close it (accept(), reject(), close(), a click). When no such
// window comes within the time-out the test fails, unless the window is optional.
template<class T>
void answerNextModal(std::function<void(T *)> answer, int timeoutMs = 10000, bool optional = false)
{
    auto *timer = new QTimer(qApp);
    auto elapsed = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, elapsed, answer, timeoutMs, optional] {
        *elapsed += 10;
        T *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (window == nullptr && *elapsed < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        if (window)
            answer(window);
        else if (!optional)
            ADD_FAILURE() << "no modal window came to be answered";
    });
    timer->start(10);
}
