// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Logging.h"

// Defines the logging categories; lcWriting starts at warning level, so its debug messages need a
// logging rule.
Q_LOGGING_CATEGORY(lcSettings, "tackly.settings")
Q_LOGGING_CATEGORY(lcSkins, "tackly.skins")
Q_LOGGING_CATEGORY(lcLocale, "tackly.locale")
Q_LOGGING_CATEGORY(lcUpdate, "tackly.update")
Q_LOGGING_CATEGORY(lcFiles, "tackly.files")
Q_LOGGING_CATEGORY(lcWriting, "tackly.writing", QtWarningMsg)
