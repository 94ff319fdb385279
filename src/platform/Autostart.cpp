// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A path as one quoted argument of a desktop entry's Exec key.
QString quoteExecArgument(const QString& path) {
    // Escaping runs in layers and the order matters: first the characters special inside double
    // quotes, then the percent sign, last every backslash, including those just added. So a$b
    // becomes a\$b and then a\\$b, and a single backslash in the path ends up as four.
    QString q;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        q += c;
    }
    // A single percent sign would start a field code in an Exec value.
    q.replace(QLatin1Char('%'), QLatin1String("%%"));
    // The value itself escapes backslashes once more.
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

QString TAutostartEntry::fileName() const {
    return QDir(configFolder).filePath(QStringLiteral("autostart/") + name + QStringLiteral(".desktop"));
}

QByteArray TAutostartEntry::text() const {
    // One call with all four values replaces them in a single pass, so a "%1" inside a name or
    // path is left alone; chained calls would fill it in.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=%2\n"
                          "Exec=%3\n"
                          "Icon=%4\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(name, comment, quoteExecArgument(program), icon)
        .toUtf8();
}

QString SetAutostart(bool on, const TAutostartEntry& entry, const TWriteFileFunction& write) {
    const QString fileName = entry.fileName();
    QString error;
    if (on) {
        const QString folder = QFileInfo(fileName).absolutePath();
        // mkpath also succeeds when the folder is already there.
        if (!QDir().mkpath(folder))
            error = QStringLiteral("Cannot create folder %1").arg(folder);
        else if (!write(fileName, entry.text(), &error) && error.isEmpty())
            error = QStringLiteral("Cannot write %1").arg(fileName);
    } else if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink()) {
        // Reached for a dangling link too: exists() follows links and would report it as absent.
        QFile file(fileName);
        if (!file.remove())
            error = file.errorString();
    }
    return error;
}

bool GetAutostart(const TAutostartEntry& entry, QString* error) {
    QFile file(entry.fileName());
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header decides anew, so an Exec key in another group does not count.
            inEntry = line == QLatin1String("[Desktop Entry]");
        } else if (inEntry && line.startsWith(QLatin1String("Exec"))) {
            // The prefix also fits longer keys such as ExecFoo, so the whole name before the
            // equals sign is compared. The first real Exec key settles the result; an empty value
            // gives false.
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec"))
                return !line.mid(eq + 1).trimmed().isEmpty();
        }
    }
    return false;
}
