// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/Tags.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

// Prepares the surroundings a test runs in and offers helpers for files, dialogs, links and
// rights. TestEnv points the environment at a temporary folder before it calls InitProcess;
// NoteWorld builds on it, adding skins, then the skin library and the note collection, and unwinds
// them backwards. UrlCatcher and WithoutFileRights change their surroundings for as long as they
// live. The environment, the note globals and the dialog hook belong to the whole process, so two
// worlds cannot be used side by side.
TestEnv::TestEnv(const QStringList& args) : m_dir(std::make_unique<QTemporaryDir>()) {
    const QString h = m_dir->path();
    qputenv("HOME", QFile::encodeName(h));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(h + "/.local/share"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(h + "/.cache"));
    QDir().mkpath(h + "/run");
    QFile::setPermissions(h + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(h + "/run"));
    QDir().mkpath(h + "/prefix/bin");
    Dialogs::clearQueuedAnswers();
    InitProcess(h + "/prefix/bin/tackly", args);
}

// Deleting the QTemporaryDir removes the folder tree. The environment variables keep their values
// until the next TestEnv sets them.
TestEnv::~TestEnv() = default;

QStringList NoteTexts(const QList<TNoteForm*>& notes) {
    QStringList out;
    for (const TNoteForm* n : notes)
        out << n->Text;
    return out;
}

// Fills the globals SkinLibrary and NoteCollection, so each call needs its CloseNoteState() before
// the next one.
void OpenNoteState() {
    InitTranslations();
    SkinLibrary = new TSkins();
    SkinLibrary->refreshSkinList();
    NoteCollection = new TNotes();
}

void CloseNoteState() {
    NoteCollection->DestroyAllNotes();
    delete NoteCollection;
    NoteCollection = nullptr;
    delete SkinLibrary;
    SkinLibrary = nullptr;
    FreeTranslations();
}

NoteWorld::NoteWorld(const std::function<void()>& writeSkins) : m_env(std::make_unique<TestEnv>()) {
    // The skins must be on disk before OpenNoteState() refreshes the library, and the fresh home
    // must exist before they are written.
    writeSkins();
    OpenNoteState();
}

// The body runs before m_env is destroyed, so the notes and skins are closed while their home
// still exists.
NoteWorld::~NoteWorld() {
    CloseNoteState();
}

QString TestEnv::home() const {
    return m_dir->path();
}
QString TestEnv::path(const QString& relative) const {
    return m_dir->path() + '/' + relative;
}

QString writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
    return path;
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList KeptImages(const QString& suffix) {
    const QDir dir(LayerCacheFolder);
    QStringList paths;
    for (const QString& name : dir.entryList({QLatin1Char('*') + suffix}, QDir::Files))
        paths << dir.filePath(name);
    return paths;
}

// Low byte first: U+0141 becomes 41 01. A character outside the basic plane is two QChars and
// comes out as its surrogate pair.
QByteArray utf16le(const QString& s) {
    QByteArray b("\xFF\xFE", 2);
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

QByteArray utf16be(const QString& s) {
    QByteArray b("\xFE\xFF", 2);
    for (QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

QByteArray utf8bom(const QString& s) {
    return QByteArray("\xEF\xBB\xBF") + s.toUtf8();
}

namespace {
const QStringList CaughtSchemes = {"http", "https", "ftp", "smb", "file", "javascript", ""};
}

UrlCatcher::UrlCatcher() {
    // The slot is found by its name at run time, so renaming open() would break this without a
    // compile error. The destructor goes through the same list, so no handler is left pointing to
    // a dead object.
    for (const QString& scheme : CaughtSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher() {
    for (const QString& scheme : CaughtSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

QStringList UrlCatcher::addresses() const {
    QStringList texts;
    for (const QUrl& url : urls)
        texts << url.toString();
    return texts;
}

void UrlCatcher::open(const QUrl& url) {
    urls << url;
}

void driveDialogs(std::function<void(QDialog&)> drive) {
    Dialogs::setDialogHook([drive = std::move(drive)](QDialog& dialog) {
        drive(dialog);
        // The driver may have closed the dialog itself, and then its result must stand.
        if (dialog.isVisible())
            dialog.reject();
    });
}

TXmlElement parseFixture(const QByteArray& xml) {
    std::optional<TXmlElement> root = ParseXml(xml);
    // qFatal() ends the process, so root holds a value below.
    if (!root)
        qFatal("fixture is not well-formed: %s", xml.constData());
    return std::move(*root);
}

std::optional<TXmlElement> readXmlFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? ParseXml(file.readAll()) : std::nullopt;
}

void sayLine(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Output to a pipe is buffered in blocks; without the flush a waiting reader might not see the
    // line.
    std::fflush(stdout);
}

struct WithoutFileRights::TSaved {
    // Version 3 of the interface uses two data blocks of 32 capabilities each; the 0 is a thread
    // id meaning the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
};

WithoutFileRights::WithoutFileRights() {
    auto saved = std::make_unique<TSaved>();
    if (::syscall(SYS_capget, &saved->header, saved->data) != 0)
        return;
    __user_cap_data_struct reduced[2] = {saved->data[0], saved->data[1]};
    // Both capabilities are below 32, so they sit in the first block: bits 1 and 2, mask 6. Only
    // the effective set is reduced; the permitted set stays, which lets the destructor raise them
    // again.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // Kept only when the rights were really reduced, so the destructor has nothing to restore
    // otherwise.
    if (::syscall(SYS_capset, &saved->header, reduced) == 0)
        m_saved = std::move(saved);
}

WithoutFileRights::~WithoutFileRights() {
    if (m_saved)
        ::syscall(SYS_capset, &m_saved->header, m_saved->data);
}

// Looks at the menu's own items only, not into submenus; the first match wins.
QAction* TaggedAction(QMenu* menu, int number) {
    for (QAction* a : menu->actions())
        if (tag(a) == number)
            return a;
    return nullptr;
}
