// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

class TextCodec;
struct Settings;
class ListFileTarget;

namespace StartUp {

// Reads the command-line list file into the settings and the list. On failure returns the
// message to show (Japanese, naming the file and what is wrong); what was read up to the failure
// stays.
std::optional<QString>
loadList(const QString &path, Settings &settings, ListFileTarget &list, const TextCodec &codec);

} // namespace StartUp
