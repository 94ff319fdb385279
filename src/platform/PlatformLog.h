// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window-system layer's log category (tackly.x11); the layer stands on nothing of ours.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcX11)
