// SPDX-License-Identifier: MIT
#include "windows/browser/FHtml.h"

#include "base/Errors.h"
#include "base/MessageUi.h"
#include "base/ProgramEnd.h"
#include "lists/ListFile.h"
#include "widgets/Twips.h"
#include "windows/browser/WebBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QQuickWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kEnterKeyCode = 13;

constexpr int kInnerWidth = 8925;
constexpr int kInnerHeight = 6660;
constexpr int kMinOuterWidth = 9000;
constexpr int kMinOuterHeight = 7000;
constexpr int kRowHeight = 375;
constexpr int kHistoryButtonWidth = 1575;

// The Enter wait reads the ready state after every seventh processing of events.
constexpr int kProcessingsPerReading = 7;
// A processing waits for the next event; this tick bounds the wait when nothing else happens,
// so that the wait notices its time limit without spinning through empty processings.
constexpr int kTickMs = 10;

int enterKeyCode(const QKeyEvent *event)
{
    // Return and the keypad's Enter are both the Enter key; modifiers do not change the code.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return kEnterKeyCode;
    return event->key();
}

} // namespace

FHtml::FHtml(QListWidget *urlList, MessageUi &ui, const ProgramEnd &end, QWidget *owner)
    : QDialog(nullptr)
    , m_owner(owner ? owner->window() : nullptr)
    , m_urlList(urlList)
    , m_ui(ui)
    , m_end(end)
{
    setObjectName(QStringLiteral("FHtml"));
    setWindowTitle(QStringLiteral("View Html"));
    setModal(true);
    // A sizable border with maximize and close, and no minimize.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    resize(Twips::toPixels(this, 0, 0, kInnerWidth, kInnerHeight).size());

    createControls();

    // The load step: the browser at its designed size, and no page.
    Twips::place(VHtml, 0, 960, 8895, 5655);
    // Over the owner, as a dialog with a parent opens.
    if (m_owner)
        adjustPosition(m_owner);
}

FHtml::~FHtml() = default;

QPushButton *
FHtml::addButton(const char *name, const QString &caption, int left, int top, int width)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    // Enter belongs to the address box; no button is clicked by it.
    button->setAutoDefault(false);
    button->setDefault(false);
    Twips::place(button, left, top, width, kRowHeight);
    return button;
}

void FHtml::createControls()
{
    Label1 = new QLabel(QStringLiteral("ＵＲＬ："), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    TURL = new QLineEdit(QStringLiteral("http://"), this);
    TURL->setObjectName(QStringLiteral("TURL"));
    QFont font = TURL->font();
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSize(12);
    TURL->setFont(font);
    // Full-width letters are wider in the fonts here than the label's designed width: the label
    // is made as wide as its text, and the address box starts after it (its right edge stays).
    Twips::placeWhole(Label1, 120, 120, 495, 255);
    Twips::place(TURL, 600, 0, 4695, kRowHeight);
    TURL->setGeometry(QRect(QPoint(addressLeft(), TURL->y()), TURL->geometry().bottomRight()));
    TURL->installEventFilter(this);

    LGo = addButton("LGo", QStringLiteral("移動"), 5400, 0, 975);
    CmdBack = addButton("CmdBack", QStringLiteral("戻る"), 120, 480, kHistoryButtonWidth);
    CmdForward = addButton("CmdForward", QStringLiteral("進む"), 1680, 480, kHistoryButtonWidth);
    CmdHome = addButton("CmdHome", QStringLiteral("ホーム"), 3240, 480, kHistoryButtonWidth);
    CmdAdd = addButton("CmdAdd", QStringLiteral("追加(&A)"), 4800, 480, kHistoryButtonWidth);

    VHtml = new WebBrowser(this);
    VHtml->setObjectName(QStringLiteral("VHtml"));
    VHtml->installEventFilter(this);

    // The engine draws the page with GL through a widget of its own that it puts into the page
    // area only once the window is on the screen, and Qt gives a window GL only when it makes
    // it: the window would be made anew and shown a second time, at a place of the window
    // manager's choosing. A hidden widget of the same kind has the window made with GL at once.
    auto *glFromTheStart = new QQuickWidget(this);
    glFromTheStart->setObjectName(QStringLiteral("GlFromTheStart"));
    glFromTheStart->hide();

    connectClick(LGo, &FHtml::LGo_Click);
    connectClick(CmdBack, &FHtml::CmdBack_Click);
    connectClick(CmdForward, &FHtml::CmdForward_Click);
    connectClick(CmdHome, &FHtml::CmdHome_Click);
    connectClick(CmdAdd, &FHtml::CmdAdd_Click);
    connect(VHtml, &WebBrowser::TitleChange, this, [this] {
        ProgramEnd::runHandler([this] { VHtml_TitleChange(); });
    });

    applyTabOrder();
    TURL->setFocus();
}

void FHtml::applyTabOrder()
{
    // Label1 takes no focus, so its place between CmdHome and LGo leaves nothing to order.
    QWidget::setTabOrder(TURL, VHtml);
    QWidget::setTabOrder(VHtml, CmdAdd);
    QWidget::setTabOrder(CmdAdd, CmdForward);
    QWidget::setTabOrder(CmdForward, CmdBack);
    QWidget::setTabOrder(CmdBack, CmdHome);
    QWidget::setTabOrder(CmdHome, LGo);
}

void FHtml::connectClick(QPushButton *button, void (FHtml::*handler)())
{
    connect(button, &QPushButton::clicked, this, [this, handler] {
        ProgramEnd::runHandler([this, handler] { (this->*handler)(); });
    });
}

void FHtml::TURL_KeyDown(int keyCode)
{
    if (keyCode != kEnterKeyCode)
        return;
    // A refused address is ignored, the box keeps its text.
    if (!VHtml->Navigate(TURL->text()))
        return;

    // Events are processed in here, the close of this window among them: after each processing
    // only `self` may be looked at until it is known that the window is still there and open.
    const QPointer<FHtml> self(this);
    const ProgramEnd &end = m_end;
    const std::chrono::milliseconds limit = m_enterWaitLimit;
    QTimer tick;
    tick.start(kTickMs);
    QElapsedTimer waited;
    waited.start();
    do {
        for (int i = 0; i < kProcessingsPerReading; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            end.throwIfRequested();
            if (!self || !self->isVisible())
                return;
        }
        if (self->VHtml->ReadyState() == WebBrowser::ReadyStateComplete)
            break;
        // The page has not finished (a server that never answers); it goes on loading, and its
        // title changes still update the box.
        if (waited.elapsed() >= limit.count())
            return;
    } while (true);
    TURL->setText(VHtml->LocationURL());
}

void FHtml::LGo_Click()
{
    // A refused address is ignored.
    VHtml->Navigate(TURL->text());
}

void FHtml::CmdBack_Click()
{
    VHtml->GoBack();
}

void FHtml::CmdForward_Click()
{
    VHtml->GoForward();
}

void FHtml::CmdHome_Click()
{
    VHtml->GoHome();
}

void FHtml::CmdAdd_Click()
{
    // The same limit and message as the main window's 追加: both add to the one list.
    if (m_urlList->count() >= kMaxListItems) {
        m_ui.MsgBox(listFullText(), QStringLiteral("リスト追加"), MsgButtons::Ok);
        return;
    }
    // Exactly the box's text: empty, "http://" or already listed, it is added all the same.
    m_urlList->addItem(TURL->text());
}

void FHtml::VHtml_TitleChange()
{
    QString text = VHtml->LocationURL();
    if (text.endsWith(u'/'))
        text += QStringLiteral("index.html");
    TURL->setText(text);
}

bool FHtml::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        // The first exposure is the first time the frame is known: its resize step brings a window
        // that is too small with it up to the minimum. Later ones find nothing to change.
        if (frameIsKnown())
            ProgramEnd::runHandler([this] { Form_Resize(); });
        return false;
    }
    if (watched == TURL && event->type() == QEvent::KeyPress) {
        const int keyCode = enterKeyCode(static_cast<QKeyEvent *>(event));
        ProgramEnd::runHandler([this, keyCode] { TURL_KeyDown(keyCode); });
        // Enter is used up here; every other key goes on to edit the box.
        return keyCode == kEnterKeyCode;
    }
    if (watched == VHtml && event->type() == QEvent::ChildAdded
        && static_cast<QChildEvent *>(event)->child()->isWidgetType()) {
        // The engine puts its own widget, which takes the keys, into the page area when that is
        // first shown, and moves the area to the end of the tab order with it. Once the engine
        // is done with it, put the area back in its place.
        QMetaObject::invokeMethod(this, &FHtml::applyTabOrder, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void FHtml::keyPressEvent(QKeyEvent *event)
{
    // The window closes only through its close box, not with Esc as a dialog otherwise would.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool FHtml::event(QEvent *event)
{
    // The window system's window is made when this one is first shown, and made anew when the
    // page area first needs a GL surface. Its exposures tell when the frame is known.
    if (event->type() == QEvent::WinIdChange && windowHandle()) {
        windowHandle()->installEventFilter(this);
        if (m_owner && m_owner->windowHandle())
            windowHandle()->setTransientParent(m_owner->windowHandle());
    }
    return QDialog::event(event);
}

void FHtml::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Form_Resize();
}

// The window system frames a window when it first puts it on the screen; until then Qt reports
// no frame at all. Once the window is on the screen its frame is known (and is none without a
// window manager that draws one).
bool FHtml::frameIsKnown() const
{
    return windowHandle() && windowHandle()->isExposed();
}

// The minimum is for the outer size, frame included; Qt's minimum size is the inner one, so the
// frame is taken off. The window system keeps a person from dragging the window smaller, and
// Qt keeps our own resizes at or above it. Until the frame is known the window keeps its size
// and has no minimum: taken without its frame, the minimum would open it larger than designed.
void FHtml::updateMinimumSize()
{
    if (!frameIsKnown())
        return;
    const QSize outer = Twips::toPixels(this, 0, 0, kMinOuterWidth, kMinOuterHeight).size();
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize inner = (outer - frame).expandedTo(QSize(0, 0));
    if (minimumSize() != inner)
        setMinimumSize(inner);
}

int FHtml::addressLeft() const
{
    const int gap = 2;
    return std::max(Twips::toPixels(600, logicalDpiX()), Label1->geometry().right() + 1 + gap);
}

void FHtml::Form_Resize()
{
    updateMinimumSize();
    // A window system that hands us a smaller size anyway gets the minimum back, except when
    // maximized or full screen: that size is the window system's to choose, and fighting it
    // could go on forever.
    const QSize minimum = minimumSize();
    const bool sizedBySystem
        = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
    if (!sizedBySystem && (width() < minimum.width() || height() < minimum.height()))
        resize(size().expandedTo(minimum));

    // The layout always sees at least the minimum; what lies beyond a too small window is cut off.
    const int w = Twips::fromPixels(qMax(width(), minimum.width()), logicalDpiX());
    const int h = Twips::fromPixels(qMax(height(), minimum.height()), logicalDpiY());
    const int dpiX = logicalDpiX();
    const int right = Twips::toPixels(600, dpiX) + Twips::toPixels(w - 1650, dpiX);
    TURL->setGeometry(addressLeft(), 0, right - addressLeft(), TURL->height());
    LGo->move(Twips::toPixels(w - 1000, dpiX), LGo->y());
    Twips::place(VHtml, 10, 960, w - 20, h - 980);
}
