// SPDX-License-Identifier: MIT
#include "windows/main/FMain.h"

#include "base/Errors.h"
#include "base/ProgramEnd.h"
#include "base/TextCodec.h"
#include "lists/Settings.h"
#include "widgets/QtMessageUi.h"
#include "widgets/ThrottledEventPump.h"
#include "widgets/Twips.h"
#include "windows/dialogs/FHelp.h"
#include "windows/dialogs/FSet.h"
#include "windows/main/AppIcon.h"
#include "windows/main/BrowserLoader.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>

namespace {

constexpr int kClientWidth = 9405;
constexpr int kClientHeight = 4395;
constexpr int kButtonLeft = 7320;
constexpr int kButtonWidth = 1935;
constexpr int kButtonHeight = 375;

} // namespace

FMain::FMain(
    Settings &settings, ProgramEnd &end, MessageUi *ui, EventPump *pump, FileDialogs *files)
    : m_ownFiles(files ? nullptr : std::make_unique<QtFileDialogs>(end))
    , m_files(files ? files : m_ownFiles.get())
    , FetchWait1(end)
    , Inet1(&FetchWait1)
    , Cmdlg(end, *m_files)
    , m_settings(settings)
    , m_end(end)
    , m_closeWatch(*this, [&end] { end.request(); })
{
    if (!ui) {
        m_ownUi = std::make_unique<QtMessageUi>(end, this);
        ui = m_ownUi.get();
    }
    if (!pump) {
        m_ownPump = std::make_unique<ThrottledEventPump>(end);
        pump = m_ownPump.get();
    }
    m_ui = ui;
    m_pump = pump;
    m_runner
        = std::make_unique<DownloadRunner>(*this, Inet1, *m_ui, *m_pump, TextCodec::fileText());
    // One long-lived fetching thread that fetches the next page while this one converts. Each
    // item is still fetched as it reads at its turn: a page fetched ahead for a text the item no
    // longer has is not taken, and the item is fetched anew.
    m_runner->setJobs(1);
    // MORVANE_RENDER=1: every page is loaded in the browser engine (in its helper program) and
    // its settled document converted, as morvane-cli run --render does.
    Inet1.setRenderMode(qEnvironmentVariable("MORVANE_RENDER") == u"1");

    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("Morvane 3.1"));
    setWindowIcon(AppIcon::icon());
    // A fixed, single-line border: minimize and close, no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    Cmdlg.DialogTitle = QStringLiteral("スプリクトファイル");
    Cmdlg.Filter = QStringLiteral("MorvaneＬｉｓｔFile(*.mvl)|*.mvl");

    createControls();
    createMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    const TextModeChoice choice = textModeFromEnvironment();
    m_rejectedTextMode = choice.rejected;
    setTextMode(choice.mode);

    // The end of the program hides every window, so that every modal window's loop returns.
    connect(&m_end, &ProgramEnd::ending, this, [] {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows)
            w->hide();
    });
}

FMain::~FMain() = default;

QPushButton *FMain::addButton(const char *name, const QString &caption, int top)
{
    auto *button = new QPushButton(caption, centralWidget());
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    Twips::place(button, kButtonLeft, top, kButtonWidth, kButtonHeight);
    return button;
}

void FMain::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    const QRect area = Twips::toPixels(client, 0, 0, kClientWidth, kClientHeight);
    client->setFixedSize(area.size());

    UrlList = new QListWidget(client);
    UrlList->setObjectName(QStringLiteral("UrlList"));
    UrlList->setSelectionMode(QAbstractItemView::SingleSelection);
    UrlList->setSortingEnabled(false);
    Twips::place(UrlList, 120, 120, 7095, 3660);

    CmdNew = addButton("CmdNew", QStringLiteral("新規(&N)"), 120);
    CmdAdd = addButton("CmdAdd", QStringLiteral("追加(&A)"), 480);
    CmdDel = addButton("CmdDel", QStringLiteral("削除(&D)"), 840);
    CmdSave = addButton("CmdSave", QStringLiteral("保存(&S)"), 1200);
    CmdOpen = addButton("CmdOpen", QStringLiteral("開く(&O)"), 1560);
    CmdBrowse = addButton("CmdBrowse", QStringLiteral("ブラウザーで追加"), 1920);
    CmsSetting = addButton("CmsSetting", QStringLiteral("設定"), 2520);

    // Taller than the others, with its picture above the caption.
    CmdStart = new QToolButton(client);
    CmdStart->setObjectName(QStringLiteral("CmdStart"));
    CmdStart->setText(QStringLiteral("ダウンロード"));
    CmdStart->setIcon(AppIcon::icon());
    CmdStart->setIconSize(QSize(32, 32));
    CmdStart->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    CmdStart->setAutoRaise(false);
    CmdStart->setFocusPolicy(Qt::StrongFocus);
    Twips::place(CmdStart, kButtonLeft, 3000, kButtonWidth, 855);

    LblState = new QLabel(client);
    LblState->setObjectName(QStringLiteral("LblState"));
    LblState->setTextFormat(Qt::PlainText);
    m_idleCaption = startCaption();
    LblState->setText(m_idleCaption);
    m_statusRepaint.setSingleShot(true);
    connect(&m_statusRepaint, &QTimer::timeout, this, [this] {
        // Enabling the label's updates again repaints it with the caption set last.
        LblState->setUpdatesEnabled(true);
        m_statusPainted.start();
    });
    Twips::place(LblState, 120, 3960, 8175, 255);

    connectClick(CmdNew, &FMain::CmdNew_Click);
    connectClick(CmdAdd, &FMain::CmdAdd_Click);
    connectClick(CmdDel, &FMain::CmdDel_Click);
    connectClick(CmdSave, &FMain::CmdSave_Click);
    connectClick(CmdOpen, &FMain::CmdOpen_Click);
    connectClick(CmdBrowse, &FMain::CmdBrowse_Click);
    connectClick(CmsSetting, &FMain::CmsSetting_Click);
    connect(CmdStart, &QToolButton::clicked, this, [this] {
        ProgramEnd::runHandler([this] { CmdStart_Click(); });
    });

    QWidget::setTabOrder(UrlList, CmdAdd);
    QWidget::setTabOrder(CmdAdd, CmdDel);
    QWidget::setTabOrder(CmdDel, CmdSave);
    QWidget::setTabOrder(CmdSave, CmdOpen);
    QWidget::setTabOrder(CmdOpen, CmsSetting);
    QWidget::setTabOrder(CmsSetting, CmdStart);
    QWidget::setTabOrder(CmdStart, CmdBrowse);
    QWidget::setTabOrder(CmdBrowse, CmdNew);
}

QAction *FMain::addItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    return item;
}

QAction *FMain::addSeparator(QMenu *menu, const char *name)
{
    QAction *separator = menu->addSeparator();
    separator->setObjectName(QLatin1String(name));
    return separator;
}

void FMain::createMenus()
{
    MnFile = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    MnFile->setObjectName(QStringLiteral("MnFile"));
    MnNew = addItem(MnFile, "MnNew", QStringLiteral("新規(&C)"));
    MnAdd = addItem(MnFile, "MnAdd", QStringLiteral("追加(&N)"));
    MnDel = addItem(MnFile, "MnDel", QStringLiteral("削除(&D)"));
    MnSpc = addSeparator(MnFile, "MnSpc");
    MnSave = addItem(MnFile, "MnSave", QStringLiteral("リストの保存(&S)"));
    MnOpen = addItem(MnFile, "MnOpen", QStringLiteral("リストを開く(&O)"));
    MnSpc2 = addSeparator(MnFile, "MnSpc2");
    MnEnd = addItem(MnFile, "MnEnd", QStringLiteral("終了(&E)"));

    MnFnc = menuBar()->addMenu(QStringLiteral("機能(&C)"));
    MnFnc->setObjectName(QStringLiteral("MnFnc"));
    MnBrowse = addItem(MnFnc, "MnBrowse", QStringLiteral("ブラウザーから追加(&B)"));
    MnSpc3 = addSeparator(MnFnc, "MnSpc3");
    MnDownLoad = addItem(MnFnc, "MnDownLoad", QStringLiteral("ダウンロード(&D)"));

    createTextModeMenu();

    MnHelp = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    MnHelp->setObjectName(QStringLiteral("MnHelp"));
    MnVersion = addItem(MnHelp, "MnVersion", QStringLiteral("バージョン情報(&V)"));
    MnSpc4 = addSeparator(MnHelp, "MnSpc4");
    MnHowToUse = addItem(MnHelp, "MnHowToUse", QStringLiteral("使い方(&H)"));

    connectItem(MnNew, &FMain::CmdNew_Click);
    connectItem(MnAdd, &FMain::CmdAdd_Click);
    connectItem(MnDel, &FMain::CmdDel_Click);
    connectItem(MnSave, &FMain::CmdSave_Click);
    connectItem(MnOpen, &FMain::CmdOpen_Click);
    connectItem(MnEnd, &FMain::MnEnd_Click);
    connectItem(MnBrowse, &FMain::CmdBrowse_Click);
    connectItem(MnDownLoad, &FMain::CmdStart_Click);
    connectItem(MnVersion, &FMain::MnVersion_Click);
    connectItem(MnHowToUse, &FMain::MnHowToUse_Click);
}

// One choice of three, for the session; a choice made during a run holds from the next one.
void FMain::createTextModeMenu()
{
    MnSpc5 = addSeparator(MnFnc, "MnSpc5");
    MnText = MnFnc->addMenu(QStringLiteral("テキストの取り出し方(&T)"));
    MnText->setObjectName(QStringLiteral("MnText"));
    MnText->menuAction()->setObjectName(QStringLiteral("MnText"));
    auto *group = new QActionGroup(MnText);
    group->setExclusive(true);
    const struct
    {
        QAction *&item;
        const char *name;
        QString caption;
        TextMode mode;
    } items[] = {
        {MnTextRaw, "MnTextRaw", QStringLiteral("そのまま（タグを除くだけ）(&R)"), TextMode::Raw},
        {MnTextFull, "MnTextFull", QStringLiteral("ページの文字すべて(&F)"), TextMode::Full},
        {MnTextArticle, "MnTextArticle", QStringLiteral("本文だけ(&A)"), TextMode::Article},
    };
    for (const auto &entry : items) {
        entry.item = addItem(MnText, entry.name, entry.caption);
        entry.item->setCheckable(true);
        group->addAction(entry.item);
        const TextMode mode = entry.mode;
        connect(entry.item, &QAction::triggered, this, [this, mode] { setTextMode(mode); });
    }
}

QAction *FMain::textModeItem(TextMode mode) const
{
    switch (mode) {
    case TextMode::Raw:
        break;
    case TextMode::Full:
        return MnTextFull;
    case TextMode::Article:
        return MnTextArticle;
    }
    return MnTextRaw;
}

void FMain::setTextMode(TextMode mode)
{
    m_runner->setTextMode(mode);
    textModeItem(mode)->setChecked(true);
    if (!m_runner->running())
        setStatus(m_idleCaption);
}

QString FMain::textModeNote(TextMode mode)
{
    switch (mode) {
    case TextMode::Raw:
        break;
    case TextMode::Full:
        return QStringLiteral("（ページの文字すべて）");
    case TextMode::Article:
        return QStringLiteral("（本文だけ）");
    }
    return QString();
}

void FMain::showStartUpNotes()
{
    if (!m_rejectedTextMode)
        return;
    m_ui->MsgBox(QStringLiteral("環境変数 MORVANE_TEXT の「%1」は raw、full、article のどれでもない"
                                "ため、「そのまま」で変換します。\n機能 > テキストの取り出し方 で"
                                "変えられます。")
                     .arg(*m_rejectedTextMode),
                 QStringLiteral("Morvane"),
                 MsgButtons::Ok);
}

void FMain::connectClick(QPushButton *button, void (FMain::*handler)())
{
    connect(button, &QPushButton::clicked, this, [this, handler] {
        ProgramEnd::runHandler([this, handler] { (this->*handler)(); });
    });
}

void FMain::connectItem(QAction *item, void (FMain::*handler)())
{
    connect(item, &QAction::triggered, this, [this, handler] {
        ProgramEnd::runHandler([this, handler] { (this->*handler)(); });
    });
}

QString FMain::versionText()
{
    return QStringLiteral("VESK'S Morvane\r  Version 3.10");
}

QString FMain::startCaption()
{
    return QStringLiteral("状態：待機");
}

// New, Add and Delete cannot fail and ask nothing.
void FMain::CmdNew_Click()
{
    m_settings.WFile.clear();
    m_settings.FLine.clear();
    UrlList->clear();
}

void FMain::CmdAdd_Click()
{
    if (UrlList->count() >= kMaxListItems) {
        m_ui->MsgBox(listFullText(), QStringLiteral("リスト追加"), MsgButtons::Ok);
        return;
    }
    // Taken exactly as typed: not trimmed, not checked, duplicates allowed.
    const QString url
        = m_ui->InputBox(QStringLiteral("URLを指定してください"), QStringLiteral("リスト追加"));
    if (!url.isEmpty())
        UrlList->addItem(url);
}

void FMain::CmdDel_Click()
{
    const QList<QListWidgetItem *> selected = UrlList->selectedItems();
    if (selected.isEmpty())
        return;
    delete UrlList->takeItem(UrlList->row(selected.first()));
    // Nothing is selected afterwards, so a second Delete does not remove a neighbour unasked.
    UrlList->clearSelection();
    UrlList->setCurrentRow(-1);
}

// Save and Open end silently on any failure: nothing is reported, and the file is closed, so
// the next Save or Open of the same file works. The one exception is a setting that a list file
// cannot hold: Save says so, since the person can mend it, and writes nothing.
void FMain::CmdSave_Click()
{
    if (!Cmdlg.ShowSave(this))
        return;
    m_listFile = Cmdlg.FileName;
    try {
        writeListFile(
            Cmdlg.FileName, m_settings.WFile, m_settings.FLine, urls(), TextCodec::fileText());
    } catch (const ListFileError &error) {
        if (error.kind() == ListFileError::Kind::WFileHasQuote
            || error.kind() == ListFileError::Kind::FLineHasQuote)
            m_ui->MsgBox(quoteRefusalText(error), QStringLiteral("リストの保存"), MsgButtons::Ok);
    }
}

void FMain::CmdOpen_Click()
{
    if (!Cmdlg.ShowOpen(this))
        return;
    m_listFile = Cmdlg.FileName;
    try {
        readListFile(Cmdlg.FileName, TextCodec::fileText(), ListCountWidth::Open, *this);
    } catch (const ListFileError &) {
        // Ignored on purpose: Open fails silently and leaves the list as it was.
    }
}

QStringList FMain::urls() const
{
    QStringList items;
    items.reserve(UrlList->count());
    for (int i = 0; i < UrlList->count(); ++i)
        items << UrlList->item(i)->text();
    return items;
}

// The browser, settings and help windows are created anew at every opening and shown modal; the
// handler goes on when the window has closed.
void FMain::showModal(QDialog &window)
{
    m_end.throwIfRequested();
    connect(&m_end, &ProgramEnd::ending, &window, &QDialog::reject);
    window.exec();
    m_end.throwIfRequested();
}

void FMain::CmdBrowse_Click()
{
    std::unique_ptr<QDialog> window;
    try {
        window = BrowserLoader::createWindow(UrlList, *m_ui, m_end, this);
    } catch (const BrowserUnavailable &error) {
        m_ui->MsgBox(QStringLiteral("ブラウザーのウィンドウを開けません。\n")
                         + QString::fromLocal8Bit(error.what()),
                     QStringLiteral("Morvane"),
                     MsgButtons::Ok);
        return;
    }
    showModal(*window);
}

void FMain::CmsSetting_Click()
{
    FSet window(m_settings, m_end, *m_files, this);
    showModal(window);
}

void FMain::MnHowToUse_Click()
{
    FHelp window(m_settings.AppPath, TextCodec::fileText(), this);
    showModal(window);
}

void FMain::CmdStart_Click()
{
    // A helper that could not be used ends the run with its failure message; standard error
    // says why.
    if (m_runner->DownLoadAll() == RunOutcome::Failed && !Inet1.renderProblem().isEmpty())
        std::fprintf(stderr, "morvane: %s\n", Inet1.renderProblem().toLocal8Bit().constData());
}

void FMain::MnVersion_Click()
{
    m_ui->MsgBox(versionText(), QStringLiteral("バージョン情報"), MsgButtons::Ok);
}

void FMain::MnEnd_Click()
{
    m_end.request();
}

void FMain::closeEvent(QCloseEvent *event)
{
    // Closing cannot be refused, and nothing is asked or saved.
    event->accept();
    m_end.request();
}

int FMain::urlCount() const
{
    return UrlList->count();
}

QString FMain::urlAt(int index) const
{
    const QListWidgetItem *item = UrlList->item(index);
    return item ? item->text() : QString();
}

void FMain::setStatus(const QString &given)
{
    // The idle captions name the mode the next run takes.
    QString caption = given;
    if (given == DownloadRunner::idleCaption() || given == startCaption()) {
        m_idleCaption = given;
        caption += textModeNote(m_runner->textMode());
    }
    if (m_statusRepaint.isActive()) {
        LblState->setText(caption);
        return;
    }
    const qint64 since = m_statusPainted.isValid() ? m_statusPainted.elapsed() : kStatusRepaintMs;
    if (since < kStatusRepaintMs) {
        // Painted a moment ago: this caption waits for the end of the interval.
        LblState->setUpdatesEnabled(false);
        m_statusRepaint.start(int(kStatusRepaintMs - since));
    } else {
        m_statusPainted.start();
    }
    LblState->setText(caption);
}

QString FMain::outputPath() const
{
    return m_settings.WFile;
}

QString FMain::titleLine() const
{
    return m_settings.FLine;
}

QString FMain::listFilePath() const
{
    return m_listFile;
}

void FMain::setListFilePath(const QString &path)
{
    m_listFile = path;
}

void FMain::setWFile(const QString &value)
{
    m_settings.WFile = value;
}

void FMain::setFLine(const QString &value)
{
    m_settings.FLine = value;
}

void FMain::clearUrls()
{
    UrlList->clear();
}

void FMain::appendUrl(const QString &url)
{
    UrlList->addItem(url);
}
