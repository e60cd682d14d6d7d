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

// Holds back user input (keys, clicks, wheel, touch, shortcuts) while a fetch waits and delivers
// it once the wait is over, in its order, before the run goes on: a click made meanwhile takes
// effect when the page is in. Posting it again instead would leave it to the run's next pump,
// and a run that ends soon after shows its end box first, which blocks the main window and so
// drops the click; the next fetch would hold it back once more besides. The wait itself
// processes all events: Qt's X11 backend counts the window system's close request as user input,
// so ExcludeUserInputEvents would hold back the close box until the fetch ends, and closing the
// window must end the program at once.
class InputHold : public QObject
{
public:
    InputHold() { QCoreApplication::instance()->installEventFilter(this); }

    // Delivers the held events, in their order; one may open a modal window (the 追加 prompt),
    // whose own loop then runs before the next is delivered. Whatever is still held when the hold
    // ends unreleased (the program is ending) is dropped.
    void release()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        const std::vector<Held> held = std::move(m_held);
        m_held.clear();
        for (const Held &event : held) {
            if (event.receiver)
                QCoreApplication::sendEvent(event.receiver, event.event.get());
        }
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
    // A held click may have ended the program (its handler has unwound already).
    m_end.throwIfRequested();
}
