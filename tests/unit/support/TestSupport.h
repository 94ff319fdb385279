// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every test gets its own HOME and XDG folders and an initialised process state.

#include "common/XmlUnit.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDialog;
class QMenu;
class TNoteForm;

class TestEnv {
public:
    // Creates a fresh home, points HOME and XDG_* into it and runs InitProcess for a
    // program that lives in <home>/prefix/bin/tackly (so its bundled folders are
    // <home>/prefix/share/tackly/...).
    explicit TestEnv(const QStringList& args = {});
    ~TestEnv();
    QString home() const;
    QString path(const QString& relative) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// What the note windows need once the process state is set: the built-in texts, the skin
// library read from the skin folders, and an empty note collection; and its undoing in
// reverse order, the notes first.
void OpenNoteState();
void CloseNoteState();

// The same in a fresh TestEnv, with the skins `writeSkins` puts into SkinsFolder.
class NoteWorld {
public:
    explicit NoteWorld(const std::function<void()>& writeSkins);
    ~NoteWorld();

private:
    std::unique_ptr<TestEnv> m_env;
};

// The notes' texts, in their order.
QStringList NoteTexts(const QList<TNoteForm*>& notes);

// Writes `data` to `path`, creating folders; returns the path.
QString writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);
// The paths of the images kept in the cache folder whose names end with `suffix`
// (".layer", ".picture").
QStringList KeptImages(const QString& suffix);
// A fixture document read as the program reads one; a malformed fixture ends the test.
TXmlElement parseFixture(const QByteArray& xml);
// The document in a file, read as the program reads one; nothing when the file cannot be
// read or is not well-formed.
std::optional<TXmlElement> readXmlFile(const QString& path);
// One line on standard output, flushed at once: what a test driving a demo program waits for.
void sayLine(const QString& line);

// Text files with a byte order mark, as translators save them.
QByteArray utf16le(const QString& s);
QByteArray utf16be(const QString& s);
QByteArray utf8bom(const QString& s);

// Takes the pages the program asks the desktop to open, instead of the browser, while it
// lives: http and https, and the other schemes a link may carry (ftp, smb, file,
// javascript, none), so that none of them escapes to the desktop unseen.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    UrlCatcher();
    ~UrlCatcher() override;

    QList<QUrl> urls;
    QStringList addresses() const;

public slots:
    void open(const QUrl& url);
};

// Hands every dialog run through Dialogs::execModal to `drive` while it is open. One that
// `drive` leaves open is cancelled, so that a failing test does not hang.
void driveDialogs(std::function<void(QDialog&)> drive);

// While it lives, the calling thread opens files by their permission bits alone, as an
// ordinary user does, even when the tests run as root.
class WithoutFileRights {
public:
    WithoutFileRights();
    ~WithoutFileRights();
    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;

private:
    struct TSaved;
    std::unique_ptr<TSaved> m_saved;
};

// The item of `menu` that carries string-table entry `number`, or nullptr.
QAction* TaggedAction(QMenu* menu, int number);
