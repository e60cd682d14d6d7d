// SPDX-License-Identifier: MIT
#include "widgets/QtMessageUi.h"

#include "base/ProgramEnd.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

// Runs of more characters than this without a space get a break opportunity after each one:
// U+200B, which shows as nothing and is left out of what Ctrl+C copies.
constexpr qsizetype kLongRun = 30;
constexpr QChar kBreakHere = QChar(0x200B);

// What the 追加 prompt's field is sized to show whole: a longish URL (Latin text: the
// font's average width is a CJK glyph's).
constexpr auto kUrlFieldSample
    = "https://www.example.co.jp/news/2027/01/02/article-12345.html?page=2";

// QMessageBox takes Esc and the close box for No when it has Yes and No; here a Yes/No box
// waits for one of its two buttons. It also widens itself to its title once it has sized itself
// to its text and buttons.
class AnswerBox : public QMessageBox
{
public:
    AnswerBox(QWidget *parent, bool yesNo)
        : QMessageBox(parent)
        , m_yesNo(yesNo)
    {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_yesNo && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        // Ctrl+C copies the message (a URL in it, say), without the breaks it is shown with.
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(QString(text()).remove(kBreakHere));
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (m_yesNo) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

    // QMessageBox sizes itself to its text and buttons when it is shown and at every layout
    // request; each time, it is widened to its title again.
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // sized, then placed over its window
        if (fitTitle() && !event->spontaneous()) {
            adjustPosition(parentWidget()); // centred again, at its new width
            setAttribute(Qt::WA_Moved, false);
        }
    }

    bool event(QEvent *event) override
    {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest)
            fitTitle();
        return handled;
    }

private:
    // Widens the box when it is narrower than its title needs; true when it did.
    bool fitTitle()
    {
        const int wanted = QtMessageUi::widthForTitle(*this);
        if (!isVisible() || width() >= wanted)
            return false;
        const int height = layout() && layout()->hasHeightForWidth()
                               ? layout()->totalHeightForWidth(wanted)
                               : this->height();
        setFixedSize(wanted, std::max(height, minimumSizeHint().height()));
        return true;
    }

    const bool m_yesNo;
};

} // namespace

QtMessageUi::QtMessageUi(ProgramEnd &end, QWidget *parent)
    : m_end(end)
    , m_parent(parent)
{}

QString QtMessageUi::displayText(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A box wraps its text only where a line may break; a long URL has no such place and would
    // be cut off at the box's edge. A long run without a space may break after any character.
    QString wrapped;
    wrapped.reserve(shown.size() + shown.size() / 2);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= shown.size(); ++i) {
        if (i < shown.size() && !shown.at(i).isSpace())
            continue;
        const QStringView run = QStringView(shown).mid(runStart, i - runStart);
        if (run.size() > kLongRun) {
            for (qsizetype k = 0; k < run.size(); ++k) {
                wrapped.append(run.at(k));
                // Not inside a surrogate pair, nor after the run's last character.
                if (k + 1 < run.size() && !run.at(k).isHighSurrogate())
                    wrapped.append(kBreakHere);
            }
        } else {
            wrapped.append(run);
        }
        if (i < shown.size())
            wrapped.append(shown.at(i));
        runStart = i + 1;
    }
    return wrapped;
}

int QtMessageUi::widthForTitle(const QWidget &window)
{
    // The platform's title bar font where its theme names one (the start-up keeps it when it
    // replaces the application's font), the desktop's font otherwise; many window managers draw
    // titles in bold.
    QFont font = QApplication::font("QTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The frame's icon and its minimize, maximize and close buttons are each about as wide as
    // the title bar is high; a fifth such width leaves a margin on either side of the title.
    const int bar = std::max(
        window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window), metrics.height());
    int wanted = metrics.horizontalAdvance(window.windowTitle()) + 5 * bar;
    if (const QScreen *screen = window.screen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    return wanted;
}

MsgResult QtMessageUi::MsgBox(const QString &text, const QString &title, MsgButtons buttons)
{
    m_end.throwIfRequested();
    AnswerBox box(m_parent, buttons == MsgButtons::YesNo);
    QObject::connect(&m_end, &ProgramEnd::ending, &box, &QDialog::reject);
    // A Yes/No box is answered by its buttons alone: the window manager is told that it has no
    // close box (nor minimize or maximize ones), so none is shown that would do nothing.
    if (buttons == MsgButtons::YesNo)
        box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(text));
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    const int answer = box.exec();
    m_end.throwIfRequested();
    if (buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

QString QtMessageUi::InputBox(const QString &prompt, const QString &title)
{
    m_end.throwIfRequested();
    QInputDialog dialog(m_parent);
    QObject::connect(&m_end, &ProgramEnd::ending, &dialog, &QDialog::reject);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(QString());
    // QInputDialog's own field is 200 pixels, a third of a URL.
    // A line's height leaves room for the field's frame and margins.
    if (auto *field = dialog.findChild<QLineEdit *>()) {
        const QFontMetrics metrics = field->fontMetrics();
        field->setMinimumWidth(metrics.horizontalAdvance(QLatin1String(kUrlFieldSample))
                               + metrics.height());
    }
    dialog.setMinimumWidth(widthForTitle(dialog));
    const int accepted = dialog.exec();
    m_end.throwIfRequested();
    return accepted == QDialog::Accepted ? dialog.textValue() : QString();
}
