// The bytes of a locale file turned into entry lines.
#include "FuzzSupport.h"
#include "TestSupport.h"

#include "localisation/TranslationsUnit.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);
    const QStringList lines = ParseLocaleData(bytes);
    for (const QString& line : lines)
        FuzzCheck(line.contains('=') && !line.contains('\r') && !line.contains('\n'),
                  "an entry line without '=' or with a line break: " + line);
    // The same lines saved again, in each encoding a translator might use, read back the same.
    const QString text = lines.join(QStringLiteral("\r\n"));
    const auto same = [&](const QByteArray& saved, const char* encoding) {
        const QStringList again = ParseLocaleData(saved);
        if (again == lines)
            return;
        qsizetype i = 0;
        while (i < again.size() && i < lines.size() && again[i] == lines[i])
            ++i;
        FuzzFail(QStringLiteral("the lines do not survive %1: line %2 '%3' reads '%4'")
                     .arg(QLatin1String(encoding))
                     .arg(i)
                     .arg(QString::fromLatin1(lines.value(i).toUtf8().toPercentEncoding()),
                          QString::fromLatin1(again.value(i).toUtf8().toPercentEncoding())));
    };
    // A text that starts with a second byte order mark reads differently in UTF-8 (kept)
    // and UTF-16 (dropped); UTF-16 files may hold lone surrogates, which UTF-8 cannot carry.
    if (text.startsWith(QChar(0xFEFF)))
        return 0;
    if (QString::fromUtf8(text.toUtf8()) == text)
        same(utf8bom(text), "UTF-8");
    same(utf16le(text), "UTF-16 LE");
    same(utf16be(text), "UTF-16 BE");
    return 0;
}
