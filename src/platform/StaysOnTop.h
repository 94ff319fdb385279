// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dialog's place in the topmost band, switched while it is shown.

class QWidget;

namespace Platform {

// Keeps top-level `window` above normal windows or lets it go, on the live window without
// hiding it (setWindowFlags would), and before its first show as well.
void SetStaysOnTop(QWidget* window, bool on);

} // namespace Platform
