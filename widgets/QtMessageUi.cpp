#include "QtMessageUi.h"

#include "ProgramEnd.h"

#include <QInputDialog>
#include <QMessageBox>

QtMessageUi::QtMessageUi(QWidget *parent)
    : m_parent(parent)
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
    ProgramEnd::throwIfRequested();
    QMessageBox box(m_parent);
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
    ProgramEnd::throwIfRequested();
    if (buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

QString QtMessageUi::InputBox(const QString &prompt, const QString &title)
{
    ProgramEnd::throwIfRequested();
    QInputDialog dialog(m_parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(QString());
    const int accepted = dialog.exec();
    ProgramEnd::throwIfRequested();
    return accepted == QDialog::Accepted ? dialog.textValue() : QString();
}
