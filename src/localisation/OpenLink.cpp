// SPDX-License-Identifier: GPL-3.0-or-later
#include "localisation/OpenLink.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "localisation/TranslationsUnit.h"

// Hands the address to OpenWebPage first; only when that fails is it logged and shown in an error
// box, filled into text 356.
bool OpenLink(const QString& url) {
    if (OpenWebPage(url))
        return true;
    qCWarning(lcDialogs).noquote() << "no browser opened" << url;
    Dialogs::messageBox(Dialogs::Kind::Error, getText(356).arg(url), QMessageBox::Ok, std::nullopt, true);
    return false;
}
