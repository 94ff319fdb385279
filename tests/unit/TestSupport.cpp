/*
 * Gives a test a throwaway home directory plus two small file helpers. The constructor points HOME
 * and the XDG variables into that directory before InitProcess runs, so start-up code that asks
 * for them finds the new paths. The directory is deleted with the object, which must therefore
 * outlive whatever still uses files in it.
 */
#include "TestSupport.h"

#include "app/DialogsUnit.h"
#include "app/GlobalsUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

TestEnv::~TestEnv() = default;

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

// A file that cannot be opened gives an empty array, just like a file without content.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
