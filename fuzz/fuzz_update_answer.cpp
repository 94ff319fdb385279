// SPDX-License-Identifier: GPL-3.0-or-later
// The update description the product site answers with.
#include "FuzzSupport.h"

#include "common/GlobalsUnit.h"
#include "common/VersionInfoUnit.h"
#include "common/XmlUnit.h"
#include "updates/UpdaterThreadUnit.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TUpdateAnswer answer;
    try {
        answer = ReadUpdateAnswer(FuzzBytes(data, size));
    } catch (const TacklyError&) {
        return 0;
    }
    // The values read, written into a description of our own, read back the same.
    TXmlElement root(QStringLiteral("tackly"));
    root.appendChild(QStringLiteral("version")).setAttribute(QStringLiteral("value"), answer.NewVersion);
    root.appendChild(QStringLiteral("link")).setAttribute(QStringLiteral("value"), answer.DownloadLink);
    root.appendChild(QStringLiteral("whatsNew")).setText(answer.WhatsNew);
    TUpdateAnswer again;
    try {
        again = ReadUpdateAnswer(SerializeXml(root));
    } catch (const TacklyError& e) {
        FuzzFail("an answer written from read values cannot be read: " + e.message());
    }
    FuzzCheck(again.NewVersion == answer.NewVersion, "the version does not read back");
    FuzzCheck(again.DownloadLink == answer.DownloadLink, "the link does not read back");
    // The XML reader drops text that is only white space.
    FuzzCheck(again.WhatsNew == answer.WhatsNew ||
                  (again.WhatsNew.isEmpty() && answer.WhatsNew.trimmed().isEmpty()),
              "the news do not read back");
    // A version compares with the program's own, and its text form is stable.
    TFileVersion version;
    try {
        version = ParseVersion(answer.NewVersion);
    } catch (const TacklyError&) {
        return 0; // the check ends quietly
    }
    CompareVersions(version, VersionInfo.GetFileVersion());
    FuzzCheck(ParseVersion(FormatVersion(version)) == version, "a version does not survive its text form");
    return 0;
}
