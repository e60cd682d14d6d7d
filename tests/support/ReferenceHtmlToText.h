// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class EventPump;

// The six passes of the conversion as the rules put them, position by position, removing in
// place and looking at the same position again after a removal, with one pump call per
// iteration of passes 2, 3, 5 and 6. Quadratic: only for short texts, to check the fast
// conversion against (tests and fuzzing).
QString referenceHtmlToText(const QString &page, EventPump &pump);
