// SPDX-License-Identifier: MIT
#include "widgets/LiveFetchWait.h"

#include "base/Errors.h"
#include "base/ProgramEnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWindow>

#include <memory>
#include <vector>

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

// The menus stay usable during a fetch, so that ファイル > 終了 ends the program at once as the
// close box does: input for an open menu, a click on the menu bar and the menu bar's own
// shortcuts (Alt+F) go through.
bool goesToAMenu(QObject *receiver, QEvent *event)
{
    if (qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        return true;
    if (event->type() == QEvent::Shortcut)
        return qobject_cast<QMenuBar *>(receiver) != nullptr;
    QWidget *target = qobject_cast<QWidget *>(receiver);
    if (auto *window = qobject_cast<QWindow *>(receiver); window && event->isPointerEvent()) {
        // Input reaches the window first; the widget under the pointer is the one it is for.
        const QPointF at = static_cast<QPointerEvent *>(event)->points().value(0).position();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == window) {
                target = top->childAt(at.toPoint());
                break;
            }
        }
    }
    for (QWidget *w = target; w; w = w->parentWidget()) {
        if (qobject_cast<QMenuBar *>(w))
            return true;
    }
    return false;
}

// Holds back user input (keys, clicks, wheel, touch, shortcuts) while a fetch waits and posts it
// again once the wait is over, in its order, so a click made meanwhile takes effect when the run
// next lets events through. The wait itself processes all events: Qt's X11 backend counts the
// window system's close request as user input, so ExcludeUserInputEvents would hold back the
// close box until the fetch ends, and closing the window must end the program at once.
class InputHold : public QObject
{
public:
    InputHold() { QCoreApplication::instance()->installEventFilter(this); }

    // Posts the held events again; whatever is still held when the hold ends unreleased (the
    // program is ending) is dropped.
    void release()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        for (Held &held : m_held) {
            if (held.receiver)
                QCoreApplication::postEvent(held.receiver, held.event.release());
        }
        m_held.clear();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isUserInput(event->type()) || goesToAMenu(watched, event))
            return false;
        m_held.push_back(Held{QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

private:
    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
};

} // namespace

LiveFetchWait::LiveFetchWait(const ProgramEnd &end)
    : m_end(end)
{}

void LiveFetchWait::beforeStart()
{
    m_end.throwIfRequested();
}

void LiveFetchWait::waitFor(FetchTicket &fetch)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        FetchWait::waitFor(fetch);
        return;
    }

    InputHold hold;
    QEventLoop loop;
    QObject::connect(&m_end, &ProgramEnd::ending, &loop, &QEventLoop::quit);
    // Queued, so a finish before exec() starts is still seen: the call waits in the loop's queue.
    fetch.wakeWhenDone([&loop] {
        const auto quit = [&loop] {
            loop.quit();
        };
        QMetaObject::invokeMethod(&loop, quit, Qt::QueuedConnection);
    });
    struct ForgetWake
    {
        FetchTicket &fetch;
        ~ForgetWake() { fetch.forgetWake(); }
    } forget{fetch};

    while (!fetch.isDone()) {
        loop.exec(QEventLoop::AllEvents);
        if (m_end.requested()) {
            fetch.stop();
            throw ProgramEnding{};
        }
        // exec() also returns when something asked every loop to quit, and once
        // QCoreApplication::exit() has been called it returns at once every time. The transfer is
        // not over, so go on waiting, blocking until an event (the worker's among them) arrives
        // rather than spinning.
        if (!fetch.isDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    hold.release();
}
