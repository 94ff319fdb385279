// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PlatformLog.h"

// Defines the category that the header declares, once for the program.
Q_LOGGING_CATEGORY(lcX11, "tackly.x11")
