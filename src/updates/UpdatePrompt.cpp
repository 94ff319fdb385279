// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/UpdatePrompt.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "localisation/OpenLink.h"
#include "localisation/TranslationsUnit.h"
#include "updates/UpdaterThreadUnit.h"

namespace {

void offerUpdate(const TUpdateAnswer& answer) {
    // Without release notes the question ends right after the version number; otherwise a blank
    // line and a heading come before them.
    const QString whatsNew = answer.WhatsNew.isEmpty() ? QString()
                                                       : QStringLiteral("\r\n\r\n") + getText(802) +
                                                             QStringLiteral("\r\n") + answer.WhatsNew;
    if (!Dialogs::askYesNo(getText(800) + answer.NewVersion + whatsNew))
        return;
    OpenLink(answer.DownloadLink); // http and https only
}

// The unused parameter keeps the signature `TUpdatePrompts::none` needs; `hand` has already
// dropped silent checks.
void tellNoUpdate(const TUpdateAnswer&) {
    Dialogs::showInfo(getText(801));
}

// Selectable, so that the address can be tried in a browser.
void tellFailure(const TUpdateFailure& failure) {
    // Only a transfer time-out gives seconds above 0. The worker rounds up, so 1500 ms arrives as
    // 2 and a short limit never becomes 0, which would select `Reason`.
    const QString reason =
        failure.TimeoutSeconds > 0 ? getText(355).arg(failure.TimeoutSeconds) : failure.Reason;
    // Both values go into one `arg` call, so a `%1` inside the address is not taken for a
    // placeholder.
    Dialogs::messageBox(Dialogs::Kind::Error, getText(354).arg(failure.Address, reason), QMessageBox::Ok,
                        std::nullopt, true);
}

} // namespace

void InstallUpdatePrompts() {
    // Order matters: the first two share a signature, so swapping them would still compile.
    SetUpdatePrompts({offerUpdate, tellNoUpdate, tellFailure});
}
