// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "localisation/TranslationsUnit.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// Never destroyed: Qt's own globals may be gone by the time static objects go.
QApplication* g_app = nullptr;
std::unique_ptr<TestEnv> g_home;
} // namespace

// The variables come first because Qt reads the platform and the logging rules when the
// application is made. QApplication keeps a reference to argc, so the caller's variable must
// outlive it.
void FuzzInit(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "C.UTF-8");
    qputenv("LC_ALL", "C.UTF-8");
    // Decoders report every broken image; the fuzzer makes millions.
    qputenv("QT_LOGGING_RULES", "*.debug=false;qt.gui.imageio=false;*.warning=false");
    g_app = new QApplication(*argc, *argv);
    g_home = std::make_unique<TestEnv>();
    QDir().mkpath(g_home->path(QStringLiteral("in")));
    QDir().mkpath(g_home->path(QStringLiteral("out")));
    Dialogs::setQuiet(true);
    InitTranslations();
}

// Valid only after FuzzInit; before that the pointer is null.
TestEnv& FuzzHome() {
    return *g_home;
}

void FuzzFail(const QString& what) {
    std::fprintf(stderr, "FUZZ PROPERTY FAILED: %s\n", qPrintable(what));
    std::fflush(stderr);
    std::abort();
}

QByteArray FuzzBytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Links to folders are listed but not entered, as the iterator is not told to follow them. A
// folder that does not exist gives an empty list.
QStringList FuzzTree(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QString root = QDir(folder).absolutePath() + '/';
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString name = info.absoluteFilePath().mid(root.size());
        // Asked before isDir, which follows links and would report a link to a folder as a plain
        // folder.
        if (info.isSymLink())
            name += " -> " + info.symLinkTarget();
        else if (info.isDir())
            name += '/';
        entries << name;
    }
    // Directory order is not fixed; sorting lets two lists be compared directly.
    entries.sort();
    return entries;
}
