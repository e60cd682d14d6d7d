#include "QtMessageUi.h"

#include "ProgramEnd.h"

#include <QCloseEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>

namespace {

// QMessageBox takes Esc and the close box for No when it has Yes and No; here a Yes/No box
// waits for one of its two buttons.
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

private:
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
    return shown;
}

MsgResult QtMessageUi::MsgBox(const QString &text, const QString &title, MsgButtons buttons)
{
    m_end.throwIfRequested();
    AnswerBox box(m_parent, buttons == MsgButtons::YesNo);
    QObject::connect(&m_end, &ProgramEnd::ending, &box, &QDialog::reject);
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
    const int accepted = dialog.exec();
    m_end.throwIfRequested();
    return accepted == QDialog::Accepted ? dialog.textValue() : QString();
}
