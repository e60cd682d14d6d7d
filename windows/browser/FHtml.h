// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QPointer>

#include <chrono>

class MessageUi;
class ProgramEnd;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class WebBrowser;

// The browser window: the user browses in VHtml and appends the address in TURL to the main
// window's URL list with CmdAdd. Opened modally, created anew at every opening and discarded
// when closed; nothing of it outlives it but the items it appended.
class FHtml : public QDialog
{
    Q_OBJECT

public:
    // The Enter wait gives up on a page that has not finished loading after this long.
    static constexpr std::chrono::milliseconds kDefaultEnterWaitLimit{60000};

    // urlList must outlive the window; ui shows the "list is full" box. The window belongs to
    // owner's window (it stays above it and opens over it) without being its child widget: a
    // window that holds the engine's GL widget would have Qt 6.8 make its parent's native window
    // anew, and the main window would vanish, come back elsewhere and lose its close requests.
    FHtml(QListWidget *urlList, MessageUi &ui, const ProgramEnd &end, QWidget *owner = nullptr);
    ~FHtml() override;

    // The handlers, public so that a test can run them as the events would.
    // keyCode 13 is Enter; the modifier keys are not looked at. Enter navigates and processes
    // events until the page has loaded, the window has closed or the wait's limit has passed;
    // it throws ProgramEnding when the program ends meanwhile (the key event catches it).
    void TURL_KeyDown(int keyCode);
    void LGo_Click();
    void CmdBack_Click();
    void CmdForward_Click();
    void CmdHome_Click();
    void CmdAdd_Click();
    void VHtml_TitleChange();

    void setEnterWaitLimit(std::chrono::milliseconds limit) { m_enterWaitLimit = limit; }

    // The controls, under their designed names.
    QLabel *Label1 = nullptr;
    QLineEdit *TURL = nullptr;
    QPushButton *LGo = nullptr;
    QPushButton *CmdBack = nullptr;
    QPushButton *CmdForward = nullptr;
    QPushButton *CmdHome = nullptr;
    QPushButton *CmdAdd = nullptr;
    WebBrowser *VHtml = nullptr;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createControls();
    QPushButton *addButton(const char *name, const QString &caption, int left, int top, int width);
    void applyTabOrder();
    void connectClick(QPushButton *button, void (FHtml::*handler)());
    bool frameIsKnown() const;
    void updateMinimumSize();
    void Form_Resize();
    // Where the address box starts: after the label, at its designed place or further right.
    int addressLeft() const;

    QPointer<QWidget> m_owner;
    QListWidget *m_urlList;
    MessageUi &m_ui;
    const ProgramEnd &m_end;
    std::chrono::milliseconds m_enterWaitLimit = kDefaultEnterWaitLimit;
};
