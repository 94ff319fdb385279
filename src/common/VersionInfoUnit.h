// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's version block and the helpers that format, parse and compare versions.
// Linux executables carry no version resource, so the block is the one the build
// compiles in (generated BuildConfig.h).

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Four 16-bit numbers held as the two 32-bit words of a version block's fixed record.
struct TFileVersion {
    quint32 VersionMS = 0; // major << 16 | minor
    quint32 VersionLS = 0; // release << 16 | build

    TFileVersion() = default;
    TFileVersion(quint16 major, quint16 minor, quint16 release, quint16 build)
        : VersionMS(quint32(major) << 16 | minor), VersionLS(quint32(release) << 16 | build) {}

    quint16 major() const { return quint16(VersionMS >> 16); }
    quint16 minor() const { return quint16(VersionMS & 0xFFFF); }
    quint16 release() const { return quint16(VersionLS >> 16); }
    quint16 build() const { return quint16(VersionLS & 0xFFFF); }
    bool operator==(const TFileVersion&) const = default;
};

struct TFixedFileInfo {
    TFileVersion FileVersion;
    TFileVersion ProductVersion;
};

// The contents of a version block: the fixed record, the translations (language in the
// low 16 bits, code page in the high 16 bits) and the named strings of each translation,
// keyed by the translation key ("040904E4").
struct TVersionBlock {
    TFixedFileInfo Fixed;
    QList<quint32> Translations;
    QList<QPair<QString, QList<QPair<QString, QString>>>> StringTables;
};

// The block this build compiles in.
const TVersionBlock& BuiltInVersionBlock();

class TVersionInfo {
public:
    // Reads the version block of `fileName`; a Linux program file has none of its own,
    // so `block` stands for it (the program's own by default, none when empty).
    explicit TVersionInfo(const QString& fileName,
                          std::optional<TVersionBlock> block = BuiltInVersionBlock());

    void Load();
    std::optional<quint32> GetTranslation() const;
    QString GetTranslationKey() const;
    std::optional<TFixedFileInfo> GetFixedFileInfo() const;
    TFileVersion GetFileVersion() const;
    QString GetStringValue(const QString& name) const;
    QString GetFileVersionText() const;

    QString FileName;
    bool Valid = false;

private:
    std::optional<TVersionBlock> m_source;
    std::optional<TVersionBlock> m_block;
};

// "1.0.0 (Build 746)"
QString FormatVersionBuild(const TFileVersion& version);
// "1.0.0.746"
QString FormatVersion(const TFileVersion& version);
// Four parts separated by "." (or "," when the text holds no "."); a missing part
// repeats the last one, an empty part is 0, each part keeps its low 16 bits. Raises a
// TacklyError for a part that is not a decimal integer.
TFileVersion ParseVersion(const QString& text);
// 1 when a is newer than b, 0 when equal, -1 when older.
int CompareVersions(const TFileVersion& a, const TFileVersion& b);

// The full path of the running program file.
QString ModuleFileName();

// The program's own version block.
extern TVersionInfo VersionInfo;
