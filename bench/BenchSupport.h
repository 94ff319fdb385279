// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every benchmark program sets up before it measures: a headless application, a home
// and XDG folders of its own, and the process state initialised for them.

#include "common/GlobalsUnit.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace BenchSupport {

struct Headless {
    Headless() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
};

} // namespace BenchSupport

// Lives for the whole of main, around the benchmark run.
class TBenchProcess : private BenchSupport::Headless {
public:
    TBenchProcess(int& argc, char** argv) : m_app(argc, argv) {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/.config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + "/.local/share"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
        InitProcess(QCoreApplication::applicationFilePath(), {});
    }

private:
    QGuiApplication m_app;
    QTemporaryDir m_home;
};
