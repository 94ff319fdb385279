// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own pictures, compiled in as resources (data/icons/).

#include <QIcon>
#include <QPixmap>

QIcon ProgramIcon();
// The shared 16 x 16 menu images: 0 close, 1 options, 2 note properties, 3 notes list,
// 4 add note.
enum MenuImage { miClose = 0, miOptions = 1, miProperties = 2, miList = 3, miAdd = 4 };
QIcon MenuIcon(int index);
// The 74 x 158 picture of the dialogs' left strip, and the About box's 217 x 45 banner.
QPixmap SideStripPicture();
QPixmap BannerPicture();
