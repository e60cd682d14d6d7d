// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A URL as the program shows it in its messages, status lines and logs: the password of a
// "user:password@" part becomes "***" (http://user:***@host/). Everything else stays as it was
// given, and the URL itself (the list, the separator line, the --failed list) keeps its password:
// that is the user's data, and only what is shown is masked.
QString maskedUrl(const QString &url);
