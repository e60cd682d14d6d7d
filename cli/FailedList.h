// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

// The list file that --failed names: the pages a run passed as empty, with the run's output path
// and title line, so that `morvane-cli run` takes them up again. writeListFile() writes it, as
// Save writes a list; these decide beforehand whether the path can be taken.
namespace FailedList {

// Why the path cannot be taken at all (it is the list file or the output file, by whatever name
// or link), as a line for the command-line message; nullopt when it can.
std::optional<QString>
refusal(const QString &path, const QString &listFile, const QString &outputPath);

// Tries the path as the write will take it, leaving nothing behind; false when a list file could
// not be written there (a missing folder, a folder, a device, ...).
bool writable(const QString &path, const QString &listFile);

// Whether two paths name the same file: the same file now, by whatever name or link, or, for a
// file not there yet, the same place in the same folder.
bool sameFile(const QString &a, const QString &b);

} // namespace FailedList
