// SPDX-License-Identifier: GPL-3.0-or-later
// A settings document: loaded into notes, drawn, saved, and loaded again. What a save
// writes must read back to the same notes, and what could not be read must be kept again,
// so that a second save writes the same bytes.
#include "FuzzSupport.h"
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QFile>

namespace {

bool load(const QString& path) {
    CurrentLanguage = DefaultLocaleName;
    selectLanguage(DefaultLocaleName);
    AutoUpdate = true;
    try {
        LoadSettingsDocument(
            path, [](const TXmlElement& notes) { NoteCollection->LoadFromXml(&notes); }, selectLanguage);
    } catch (const TacklyError&) {
        return false;
    }
    return true;
}

QByteArray save(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + ".zip");
    FuzzCheck(SaveSettingsDocument(path, [](TXmlElement& notes) { NoteCollection->SaveToXml(notes); }),
              "the settings could not be saved");
    return readFile(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInit(argc, argv);
    // The skin of the default document, one other, and one that is installed but broken.
    SkinPackage(QStringLiteral("Classic Yellow"), 120, 100).write(SkinsFolder + "yellow.TKSkin");
    writeZip(SkinsFolder + "blue.TKSkin", {{"skin.xml", skinXml(QStringLiteral("Blue"), 80, 140, "")}});
    writeUnusableSkin(SkinsFolder + "broken.TKSkin", QStringLiteral("Broken"));
    SkinLibrary = new TSkins();
    SkinLibrary->refreshSkinList();
    NoteCollection = new TNotes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input =
        writeFile(FuzzHome().path(QStringLiteral("in/fuzz.TKSettings")), FuzzBytes(data, size));
    const QString first = FuzzHome().path(QStringLiteral("out/first.TKSettings"));
    const QString second = FuzzHome().path(QStringLiteral("out/second.TKSettings"));
    if (load(input)) {
        for (TNoteForm* note : std::as_const(NoteCollection->Items))
            note->Redraw();
        const QByteArray written = save(first);
        const qsizetype notes = NoteCollection->Items.size();
        const qsizetype kept = NoteCollection->Kept.size();
        NoteCollection->DestroyAllNotes();

        FuzzCheck(load(first), "a saved document cannot be read");
        FuzzCheck(NoteCollection->Items.size() == notes, "a saved note was not read back");
        FuzzCheck(NoteCollection->Kept.size() == kept, "what was kept as it was read is not kept again");
        FuzzCheck(save(second) == written, "a saved document does not read back to the same notes");
    }
    NoteCollection->DestroyAllNotes();
    return 0;
}
