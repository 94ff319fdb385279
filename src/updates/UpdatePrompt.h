// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user sees of an update check: the question whether to download a newer
// version, the message that there is none, or why a check the user asked for failed.

// Hands both to the update check (SetUpdatePrompts).
void InstallUpdatePrompts();
