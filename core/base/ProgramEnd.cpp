#include "ProgramEnd.h"

#include "Errors.h"

#include <QApplication>
#include <QWidget>

#include <atomic>

namespace {
std::atomic<bool> g_requested{false};
}

namespace ProgramEnd {

void request()
{
    if (g_requested.exchange(true))
        return;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows)
            w->hide();
    }
    // Ends every event loop of this thread, nested ones (modal boxes, waits) included, and
    // makes any loop started later return at once.
    QCoreApplication::exit(0);
}

bool requested()
{
    return g_requested.load();
}

void throwIfRequested()
{
    if (requested())
        throw ProgramEnding{};
}

} // namespace ProgramEnd
