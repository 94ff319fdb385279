// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Web pages the user asked for, opened in the browser or, when none can be started, told
// with the address for the user to copy.

#include <QString>

// Opens an http or https address (OpenWebPage); when that fails, an error box says so and
// holds the address, selectable. True when the page was handed to a browser.
bool OpenLink(const QString& url);
