// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>

namespace AppIcon {

// The picture on the download button and the program's icon: an arrow down into a tray, on a
// transparent ground. It is drawn from one SVG source, the one installed as the desktop's icon.
QString svgPath();
// The picture drawn at size × size pixels.
QPixmap downloadPicture(int size = 32);
// The picture as an icon that draws every size it is asked for from the SVG, so it stays sharp
// at any device pixel ratio (QT_SCALE_FACTOR=2 asks it for twice the pixels).
QIcon icon();

} // namespace AppIcon
