#pragma once

#include <QIcon>
#include <QPixmap>

namespace AppIcon {

// The picture on the download button: an arrow down into a tray, on a transparent ground.
QPixmap downloadPicture(int size = 32);
// The main window's icon.
QIcon windowIcon();

} // namespace AppIcon
