// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/VersionInfoUnit.h"

#include "common/GlobalsUnit.h"

#include "BuildConfig.h"

#include <QFile>

#include <climits>
#include <unistd.h>

// Serves the version data compiled into the program and formats, parses and compares four-part
// version numbers. Load copies the source block of a TVersionInfo into the one its getters read,
// and Valid tells them whether it is there. A string is looked up from the first translation to
// its key and then in the table under that key. The built-in block is created on the first call,
// so the global VersionInfo can use it during static initialisation.
const TVersionBlock& BuiltInVersionBlock() {
    static const TVersionBlock block = [] {
        TVersionBlock b;
        b.Fixed.FileVersion = TFileVersion(TACKLY_VERSION_MAJOR, TACKLY_VERSION_MINOR, TACKLY_VERSION_RELEASE,
                                           TACKLY_VERSION_BUILD);
        b.Fixed.ProductVersion = TFileVersion(TACKLY_VERSION_MAJOR, TACKLY_VERSION_MINOR, 0, 0);
        // US English, code page 1252.
        b.Translations << (quint32(0x04E4) << 16 | 0x0409);
        // This key must match the translation above with its halves swapped, 0x04E40409 as
        // "040904E4", or GetStringValue would not find the table.
        b.StringTables.append(
            {QStringLiteral("040904E4"),
             {
                 {QStringLiteral("CompanyName"), QStringLiteral("The Tackly developers")},
                 {QStringLiteral("FileDescription"), QStringLiteral("Tackly sticky notes")},
                 {QStringLiteral("FileVersion"), QStringLiteral(TACKLY_FILE_VERSION)},
                 {QStringLiteral("FileDate"), QStringLiteral(TACKLY_FILE_DATE)},
                 {QStringLiteral("InternalName"), QStringLiteral("Tackly")},
                 {QStringLiteral("LegalCopyright"),
                  QStringLiteral("Copyright \u00A9 2026 The Tackly developers")},
                 {QStringLiteral("OriginalFilename"), QStringLiteral("tackly")},
                 {QStringLiteral("ProductName"), QStringLiteral("Tackly")},
                 {QStringLiteral("ProductVersion"),
                  QStringLiteral("%1.%2").arg(TACKLY_VERSION_MAJOR).arg(TACKLY_VERSION_MINOR)},
             }});
        return b;
    }();
    return block;
}

// The source block is kept beside the loaded one, so Load can be called again later.
TVersionInfo::TVersionInfo(const QString& fileName, std::optional<TVersionBlock> block)
    : FileName(fileName), m_source(std::move(block)) {
    Load();
}

void TVersionInfo::Load() {
    Valid = false;
    m_block.reset();
    if (!m_source)
        return;
    // The getters dereference m_block on the word of Valid alone, so Valid may be true only while
    // the block is set.
    m_block = m_source;
    Valid = true;
}

std::optional<quint32> TVersionInfo::GetTranslation() const {
    if (!Valid || m_block->Translations.isEmpty())
        return std::nullopt;
    return m_block->Translations.first();
}

QString TVersionInfo::GetTranslationKey() const {
    const auto translation = GetTranslation();
    if (!translation)
        return QString();
    // Puts the language in front of the code page: 0x04E40409 becomes 0x040904E4. The padding to
    // eight digits keeps the leading zero, and upper case is needed because the table keys are
    // compared exactly.
    const quint32 swapped = (*translation << 16) | (*translation >> 16);
    return QStringLiteral("%1").arg(swapped, 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<TFixedFileInfo> TVersionInfo::GetFixedFileInfo() const {
    if (!Valid)
        return std::nullopt;
    return m_block->Fixed;
}

TFileVersion TVersionInfo::GetFileVersion() const {
    const auto fixed = GetFixedFileInfo();
    // A missing block raises an error here, while the other getters built on Valid return an empty
    // value.
    if (!fixed)
        raiseError(QStringLiteral("%1 has no version information").arg(FileName));
    return fixed->FileVersion;
}

// An empty result can mean no block, no table for the translation or no such name; names match by
// exact case.
QString TVersionInfo::GetStringValue(const QString& name) const {
    if (!Valid)
        return QString();
    const QString key = GetTranslationKey();
    for (const auto& table : m_block->StringTables) {
        if (table.first != key)
            continue;
        for (const auto& entry : table.second)
            if (entry.first == name)
                return entry.second;
        break; // only the first translation is searched
    }
    return QString();
}

QString TVersionInfo::GetFileVersionText() const {
    return FormatVersionBuild(GetFileVersion());
}

QString FormatVersionBuild(const TFileVersion& v) {
    return QStringLiteral("%1.%2.%3 (Build %4)")
        .arg(v.major())
        .arg(v.minor())
        .arg(v.release())
        .arg(v.build());
}

QString FormatVersion(const TFileVersion& v) {
    return QStringLiteral("%1.%2.%3.%4").arg(v.major()).arg(v.minor()).arg(v.release()).arg(v.build());
}

TFileVersion ParseVersion(const QString& text) {
    QString rest = text;
    quint16 parts[4] = {};
    for (quint16& part : parts) {
        qsizetype sep = rest.indexOf(QLatin1Char('.'));
        // The separator is sought anew in what is left, so "1.2,3,4" reads as 1.2.3.4.
        if (sep < 0)
            sep = rest.indexOf(QLatin1Char(','));
        QString piece;
        if (sep >= 0) {
            piece = rest.left(sep);
            rest = rest.mid(sep + 1);
        } else {
            // The rest is not consumed, which is how the last part repeats: "1.2" gives 1.2.2.2.
            // Text after a fourth separator is not looked at.
            piece = rest;
        }
        // A trailing separator leaves the rest empty, so "1." gives 1.0.0.0.
        if (piece.isEmpty()) {
            part = 0;
            continue;
        }
        bool ok = false;
        const qlonglong value = piece.toLongLong(&ok, 10);
        if (!ok)
            raiseError(QStringLiteral("'%1' is not a valid integer value").arg(piece));
        // Larger and negative numbers wrap: 65537 becomes 1 and -1 becomes 65535.
        part = quint16(quint64(value) & 0xFFFF);
    }
    return TFileVersion(parts[0], parts[1], parts[2], parts[3]);
}

namespace {
quint64 versionKey(const TFileVersion& v) {
    return quint64(v.major()) * 1000000000000ULL + quint64(v.minor()) * 100000000ULL +
           quint64(v.release()) * 10000ULL + quint64(v.build());
}
} // namespace

int CompareVersions(const TFileVersion& a, const TFileVersion& b) {
    const quint64 ka = versionKey(a);
    const quint64 kb = versionKey(b);
    // The keys are compared and not subtracted, because an unsigned 64-bit difference has no sign
    // to return.
    return ka > kb ? 1 : (ka < kb ? -1 : 0);
}

QString ModuleFileName() {
    // Read without Qt: the program-wide instance is built before main().
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the returned length marks the end of the path; on
    // failure the name is empty.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return QString();
    return QFile::decodeName(QByteArray(path, int(n)));
}

// Initialised before main(), in no fixed order with the globals of other source files, so their
// initialisers must not read it.
TVersionInfo VersionInfo(ModuleFileName());
