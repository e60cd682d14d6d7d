// SPDX-License-Identifier: MIT
#pragma once

// The main window, and how data flows through the program:
//
//   start-up (main.cpp, StartUp)  --list file-->  ListFile  --values-->  FMain (ListFileTarget)
//   FMain::UrlList  holds the URLs;  Settings  holds WFile, FLine, AppPath
//   CmdStart / MnDownLoad  -->  DownloadRunner::DownLoadAll  (download/)
//        reads UrlList item by item and WFile / FLine at its end (through RunWindow),
//        fetches with Inet1, converts in the text mode of MnText (PageStep), writes the output
//        file, shows its boxes through MessageUi and its captions in LblState.
//   MnEnd or closing the window  -->  ProgramEnd::request() on the application's ProgramEnd:
//        every window hides, every wait returns, the program ends at once. The window system's
//        close request reaches it through CloseRequestWatch also while a modal window is open.

#include "base/EventPump.h"
#include "base/MessageUi.h"
#include "fetch/Inet.h"
#include "lists/ListFile.h"
#include "run/DownLoadAll.h"
#include "widgets/CommonDialog.h"
#include "widgets/FileDialogs.h"
#include "widgets/LiveFetchWait.h"
#include "windows/main/CloseRequestWatch.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class ProgramEnd;
class QToolButton;
struct Settings;

class FMain : public QMainWindow, public RunWindow, public ListFileTarget
{
    Q_OBJECT

    // First, since Cmdlg is made with them: the file dialogs that Save, Open and 設定 ask.
    std::unique_ptr<FileDialogs> m_ownFiles;
    FileDialogs *m_files;

public:
    // end is the application's, which closing this window or 終了 requests. ui, pump and files
    // may be null: the real message boxes, event pump and file dialogs are used then.
    FMain(Settings &settings,
          ProgramEnd &end,
          MessageUi *ui = nullptr,
          EventPump *pump = nullptr,
          FileDialogs *files = nullptr);
    ~FMain() override;

    // The handlers of the buttons and menu items; a menu item that does what a button does calls
    // the button's Click. Public so that the start-up can start a run as a click does.
    void CmdNew_Click();
    void CmdAdd_Click();
    void CmdDel_Click();
    void CmdSave_Click();
    void CmdOpen_Click();
    void CmdBrowse_Click();
    void CmsSetting_Click();
    void CmdStart_Click();
    void MnVersion_Click();
    void MnHowToUse_Click();
    void MnEnd_Click();

    // RunWindow
    int urlCount() const override;
    QString urlAt(int index) const override;
    void setStatus(const QString &caption) override;
    QString outputPath() const override;
    QString titleLine() const override;
    // The list file last opened or saved, or read at the start-up: a run never replaces it.
    QString listFilePath() const override;
    void setListFilePath(const QString &path);

    // ListFileTarget
    void setWFile(const QString &value) override;
    void setFLine(const QString &value) override;
    void clearUrls() override;
    void appendUrl(const QString &url) override;

    // The text mode of the next runs (機能 > テキストの取り出し方): for the session, from
    // MORVANE_TEXT at the start, raw when it names none. The idle caption names a mode other than
    // raw.
    TextMode textMode() const { return m_runner->textMode(); }
    void setTextMode(TextMode mode);
    // What the start-up has to say before anything else happens: a MORVANE_TEXT that names no
    // mode. One box, or nothing.
    void showStartUpNotes();

    static QString versionText();
    static QString startCaption();
    // What the idle caption adds for a mode: nothing for raw.
    static QString textModeNote(TextMode mode);

    // The controls, under their designed names.
    QListWidget *UrlList = nullptr;
    QPushButton *CmdNew = nullptr;
    QPushButton *CmdAdd = nullptr;
    QPushButton *CmdDel = nullptr;
    QPushButton *CmdSave = nullptr;
    QPushButton *CmdOpen = nullptr;
    QPushButton *CmdBrowse = nullptr;
    QPushButton *CmsSetting = nullptr;
    QToolButton *CmdStart = nullptr;
    QLabel *LblState = nullptr;

    QMenu *MnFile = nullptr;
    QAction *MnNew = nullptr;
    QAction *MnAdd = nullptr;
    QAction *MnDel = nullptr;
    QAction *MnSpc = nullptr;
    QAction *MnSave = nullptr;
    QAction *MnOpen = nullptr;
    QAction *MnSpc2 = nullptr;
    QAction *MnEnd = nullptr;
    QMenu *MnFnc = nullptr;
    QAction *MnBrowse = nullptr;
    QAction *MnSpc3 = nullptr;
    QAction *MnDownLoad = nullptr;
    QAction *MnSpc5 = nullptr;
    QMenu *MnText = nullptr;
    QAction *MnTextRaw = nullptr;
    QAction *MnTextFull = nullptr;
    QAction *MnTextArticle = nullptr;
    QMenu *MnHelp = nullptr;
    QAction *MnVersion = nullptr;
    QAction *MnSpc4 = nullptr;
    QAction *MnHowToUse = nullptr;

    // The fetch keeps the windows live while a page comes in.
    LiveFetchWait FetchWait1;
    Inet Inet1;
    // The file dialog of Save and Open.
    CommonDialog Cmdlg;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void createMenus();
    QPushButton *addButton(const char *name, const QString &caption, int top);
    QAction *addItem(QMenu *menu, const char *name, const QString &caption);
    QAction *addSeparator(QMenu *menu, const char *name);
    void connectClick(QPushButton *button, void (FMain::*handler)());
    void connectItem(QAction *item, void (FMain::*handler)());
    void createTextModeMenu();
    QAction *textModeItem(TextMode mode) const;
    // Opens one of the program's windows modal over this one; it closes when the program ends.
    void showModal(QDialog &window);
    QStringList urls() const;

    Settings &m_settings;
    QString m_listFile;
    ProgramEnd &m_end;
    std::unique_ptr<MessageUi> m_ownUi;
    std::unique_ptr<EventPump> m_ownPump;
    MessageUi *m_ui;
    EventPump *m_pump;
    std::unique_ptr<DownloadRunner> m_runner;
    // MORVANE_TEXT as it was, when it named no mode.
    std::optional<QString> m_rejectedTextMode;
    // The idle caption shown, without the mode's note: the start caption until a run ends.
    QString m_idleCaption;
    // The status line takes every caption at once but repaints at most every kStatusRepaintMs:
    // a run sets two captions a page, far more than anyone can read. The caption set last is
    // painted when the interval is over.
    static constexpr int kStatusRepaintMs = 33;
    QElapsedTimer m_statusPainted;
    QTimer m_statusRepaint;
    // Closing this window ends the program also while a modal window blocks it.
    CloseRequestWatch m_closeWatch;
};
