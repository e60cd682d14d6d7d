// SPDX-License-Identifier: MIT
#pragma once

#include "base/ProgramEnd.h"
#include "lists/Settings.h"
#include "lists/StartUpList.h"
#include "support/CountingPump.h"
#include "support/FileBytes.h"
#include "support/ModalHelper.h"
#include "support/ScriptedFileDialogs.h"
#include "support/ScriptedMessageUi.h"
#include "windows/main/FMain.h"
#include "windows/main/StartUp.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

// A failed ASSERT returns from this function only: the test is marked as failed, but the caller
// runs on.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The main window with scripted message boxes and file dialogs.
class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest() { StartUp::setUpApplication(*qApp); }

    // The person picks `path` in the next file dialog.
    void choose(const QString &path) { m_files.choose(path); }
    void save(const QString &path)
    {
        // Queued before the click, because the dialog asks for its answer within it.
        choose(path);
        m_w.CmdSave->click();
    }
    void open(const QString &path)
    {
        choose(path);
        m_w.CmdOpen->click();
    }
    void run() { m_w.CmdStart->click(); }

    QStringList items() const
    {
        QStringList list;
        for (int i = 0; i < m_w.urlCount(); ++i)
            list << m_w.urlAt(i);
        return list;
    }
    void setItems(const QStringList &urls)
    {
        m_w.clearUrls();
        m_w.UrlList->addItems(urls);
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto &box : m_ui.shown)
            texts << box.text;
        return texts;
    }

    ProgramEnd m_end;
    Settings m_settings;
    ScriptedMessageUi m_ui;
    CountingPump m_pump;
    ScriptedFileDialogs m_files;
    // Declared last because it takes the members above: they are built before the window and
    // outlive it.
    FMain m_w{m_settings, m_end, &m_ui, &m_pump, &m_files};
};

inline const QString kDone = QStringLiteral("完了しました");
inline const QString kRunFailed = QStringLiteral("書き込みファイルが正しく指定されていません");
