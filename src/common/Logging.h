// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program notes what it passes over: an error it recovers from is never silent.
// Enable with QT_LOGGING_RULES, e.g. "tackly.*.debug=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSettings) // tackly.settings
Q_DECLARE_LOGGING_CATEGORY(lcSkins)    // tackly.skins
Q_DECLARE_LOGGING_CATEGORY(lcLocale)   // tackly.locale
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // tackly.update
Q_DECLARE_LOGGING_CATEGORY(lcFiles)    // tackly.files: the shared file and folder helpers
Q_DECLARE_LOGGING_CATEGORY(
    lcWriting) // tackly.writing: the caret and check boxes, in face pixels (debug only when asked for)
