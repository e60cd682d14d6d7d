// SPDX-License-Identifier: MIT
#pragma once

// A home of the test program's own, made before anything reads the environment: HOME, the XDG
// folders and TMPDIR point into one new folder in the system's temporary folder, removed again
// when the program ends. Whatever Qt or a test writes on the user's behalf (the file dialog's
// QtProject.conf, caches, temporary files) stays there, and so does whatever a program started
// by a test writes, since it inherits the environment.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

class PrivateHome
{
public:
    PrivateHome()
        : m_root(QDir::tempPath() + QStringLiteral("/morvane-test-XXXXXX"))
    {
        if (!m_root.isValid()) {
            std::fprintf(
                stderr, "cannot make a private home in %s\n", qPrintable(QDir::tempPath()));
            std::exit(1);
        }
        const struct
        {
            const char *variable;
            const char *folder;
        } folders[] = {
            {"HOME", "home"},
            {"XDG_CONFIG_HOME", "home/.config"},
            {"XDG_CACHE_HOME", "home/.cache"},
            {"XDG_DATA_HOME", "home/.local/share"},
            {"XDG_STATE_HOME", "home/.local/state"},
            {"XDG_RUNTIME_DIR", "runtime"},
            {"TMPDIR", "tmp"},
        };
        for (const auto &f : folders) {
            const QString path = m_root.filePath(QString::fromLatin1(f.folder));
            QDir().mkpath(path);
            qputenv(f.variable, QFile::encodeName(path));
        }
        // Qt wants the runtime folder to be the user's alone.
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
    }

private:
    QTemporaryDir m_root;
};
