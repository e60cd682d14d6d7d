#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Stands in for a person answering a modal window (file dialog, settings window, ...): once a
// modal window of type T is active, runs `answer` on it, once. Call before the code that opens
// the window; the answer must close it (accept(), reject(), close(), a click).
template<class T>
void answerNextModal(std::function<void(T *)> answer, int timeoutMs = 10000)
{
    auto *timer = new QTimer(qApp);
    auto *elapsed = new int(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, elapsed, answer, timeoutMs] {
        *elapsed += 10;
        T *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (window == nullptr && *elapsed < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        delete elapsed;
        if (window)
            answer(window);
    });
    timer->start(10);
}
