// SPDX-License-Identifier: MIT
#include "windows/dialogs/FSet.h"

#include "base/Errors.h"
#include "lists/Settings.h"
#include "widgets/Twips.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

namespace {

constexpr int kClientWidth = 7680;
constexpr int kClientHeight = 1620;

} // namespace

FSet::FSet(Settings &settings, ProgramEnd &end, FileDialogs &files, QWidget *parent)
    : QDialog(parent)
    , Comdlg(end, files)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("FSet"));
    setWindowTitle(QStringLiteral("設定"));
    // A fixed dialog border with a close box and nothing else: no minimize, no maximize, no
    // context help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setSizeGripEnabled(false);
    setFixedSize(Twips::toPixels(this, 0, 0, kClientWidth, kClientHeight).size());

    Comdlg.DialogTitle = QStringLiteral("書き込みファイル名");

    createControls();

    // Load: the boxes start from the settings as they are at this opening.
    TWFile->setText(m_settings.WFile);
    TFLine->setText(m_settings.FLine);
}

QPushButton *FSet::addButton(const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    // Inside a QDialog a push button is an auto-default one unless told otherwise; Enter must
    // press neither button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void FSet::createControls()
{
    // Created in the designed tab order, so that the focus chain is that order from the start.
    TWFile = new QLineEdit(this);
    TWFile->setObjectName(QStringLiteral("TWFile"));
    Twips::place(TWFile, 240, 360, 4815, 270);

    Label1 = new QLabel(QStringLiteral("書き込みファイル名"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Twips::place(Label1, 120, 120, 2535, 255);

    CmdOk = addButton("CmdOk", QStringLiteral("閉じる(&C)"));
    Twips::place(CmdOk, 6120, 1080, 1455, 375);

    CmdOther = addButton("CmdOther", QStringLiteral("参照(&O)"));
    // The designed height is too low for the caption and its access key's underline in the
    // fonts here.
    Twips::placeWhole(CmdOther, 5160, 360, 1095, 255);

    Label2 = new QLabel(QStringLiteral("Tessel用　ページタイトル"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Twips::place(Label2, 120, 720, 2535, 255);

    TFLine = new QLineEdit(this);
    TFLine->setObjectName(QStringLiteral("TFLine"));
    Twips::place(TFLine, 240, 1080, 4815, 270);

    for (QLabel *label : {Label1, Label2})
        label->setTextFormat(Qt::PlainText);

    QWidget::setTabOrder(TWFile, CmdOk);
    QWidget::setTabOrder(CmdOk, CmdOther);
    QWidget::setTabOrder(CmdOther, TFLine);
    TWFile->setFocus();

    connect(CmdOther, &QPushButton::clicked, this, [this] {
        // Browsing ignores its failures silently: the box keeps its text. When the program ends
        // while the save dialog is open, this window has nothing more to do either.
        try {
            CmdOther_Click();
        } catch (const ProgramEnding &) {
            reject();
        } catch (const std::exception &) {
            // Ignored on purpose: the box keeps its text.
        }
    });
    connect(CmdOk, &QPushButton::clicked, this, [this] { CmdOk_Click(); });
}

void FSet::CmdOther_Click()
{
    Comdlg.Filter = QStringLiteral("Text File (*.txt)|*.txt");
    // The dialog is not given the box's text as its starting name. A cancel leaves the box as
    // it was.
    if (Comdlg.ShowSave(this))
        TWFile->setText(Comdlg.FileName);
}

void FSet::CmdOk_Click()
{
    // No check of either value: an empty path or title line is stored as it is; whether the path
    // can be written comes out only when a download run writes it.
    m_settings.WFile = TWFile->text();
    m_settings.FLine = TFLine->text();
    accept();
}

void FSet::keyPressEvent(QKeyEvent *event)
{
    // QDialog would close on Esc as if cancelled; this window has no cancel button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
