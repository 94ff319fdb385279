// SPDX-License-Identifier: GPL-3.0-or-later
// A locale file read through its name: the name the settings give (which must never reach
// outside the locale folders) and the bytes of the file, then the language list and the
// language choice.
#include "FuzzSupport.h"
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "localisation/TranslationsUnit.h"

#include <QFile>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const char* const Names[] = {
    "Fuzz.TKLocale",
    "fuzz.tklocale",
    "../outside.TKLocale",
    "../Locales/Fuzz.TKLocale",
    "sub/Fuzz.TKLocale",
    "Fuzz.TKLocale/",
    "",
    ".",
    "..",
    "/etc/passwd",
    "English (American) DEFAULT",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInit(argc, argv);
    // A locale file beside the locale folder, and one in a subfolder: neither may be read,
    // so every name but that of the one file inside gives the built-in texts.
    writeFile(IncludeBackslash(LocalesFolder) + "../outside.TKLocale", "5=SECRET\r\nLOCALE_NAME=SECRET\r\n");
    writeFile(IncludeBackslash(LocalesFolder) + "sub/Fuzz.TKLocale", "5=SECRET\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    QString name;
    if (in.ConsumeBool())
        name = QString::fromUtf8(Names[in.ConsumeIntegralInRange<size_t>(0, std::size(Names) - 1)]);
    else
        name = QString::fromStdString(in.ConsumeRandomLengthString(32));
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), qsizetype(rest.size()));
    const QString file = IncludeBackslash(LocalesFolder) + "Fuzz.TKLocale";
    writeFile(file, bytes);

    const QStringList expected = name == "Fuzz.TKLocale" && bytes.size() <= MaxLocaleFileSize
                                     ? ParseLocaleData(bytes)
                                     : BuiltinEntries();
    const TTranslation chosen(name);
    FuzzCheck(chosen.entries == expected, "the locale read is not the file named: " + name);
    for (int number : {5, 100, 940, 2000})
        chosen.getText(number);

    refreshLocaleList();
    const TTranslation fuzz(QStringLiteral("Fuzz.TKLocale"));
    const QString caption = fuzz.getText(QStringLiteral("LOCALE_NAME"));
    FuzzCheck(LocaleList.size() == 2, "the language list holds other files than the one locale");
    const auto entry = std::find_if(LocaleList.cbegin(), LocaleList.cend(),
                                    [](const TLocaleEntry& e) { return e.fileName == "Fuzz.TKLocale"; });
    FuzzCheck(entry != LocaleList.cend(), "the locale file is not in the language list");
    FuzzCheck(entry->displayName == (caption.isEmpty() ? QStringLiteral("Fuzz") : caption),
              "the language list shows another name than the file's");

    selectLanguage(name);
    FuzzCheck(CurrentTranslation != nullptr, "no translation after choosing a language");
    FuzzCheck(CurrentTranslation->entries == expected, "the chosen language is not the file named");
    getText(5);
    selectLanguage(DefaultLocaleName);
    QFile::remove(file);
    return 0;
}
