#pragma once
// Every test gets its own HOME and XDG folders and an initialised process state.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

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

// Writes `data` to `path`, creating folders; returns the path.
QString writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);
