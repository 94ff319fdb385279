// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user sees of an update check: the question whether to download a newer
// version, or the message that there is none.

// Hands both to the update check (SetUpdatePrompts).
void InstallUpdatePrompts();
