// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs of its own for as long as the object lives: a disk that really fills up. Only
// root may mount; when that is not possible, mounted() is false and reason() says why. The
// destructor unmounts in every case, a failed test included, before the mount point goes.
class TmpfsMount
{
public:
    explicit TmpfsMount(qint64 bytes)
    {
        if (::geteuid() != 0) {
            m_reason = QStringLiteral("mounting a tmpfs needs root");
            return;
        }
        if (!m_point.isValid()) {
            m_reason = QStringLiteral("no folder for the mount point");
            return;
        }
        const QByteArray point = QFile::encodeName(m_point.path());
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", point.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
            != 0) {
            m_reason = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~TmpfsMount()
    {
        if (!m_mounted)
            return;
        const QByteArray point = QFile::encodeName(m_point.path());
        // Something still open on it (a failed test's leftovers): detach it now, the kernel
        // frees it when the last file closes.
        if (::umount2(point.constData(), 0) != 0)
            ::umount2(point.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return m_mounted; }
    const QString &reason() const { return m_reason; }
    QString path() const { return m_point.path(); }
    QString filePath(const QString &name) const { return m_point.filePath(name); }
    // Everything on the disk, hidden files included, sorted by name.
    QStringList entries() const
    {
        return QDir(m_point.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

private:
    QTemporaryDir m_point; // outlives the mount: members are destroyed in reverse order
    bool m_mounted = false;
    QString m_reason;
};
