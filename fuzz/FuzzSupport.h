#pragma once
// What every fuzz target shares: a private home with the program's folders, the built-in
// texts, quiet message boxes, and checks that stop the run with a report.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

class TestEnv;

// Sets up the process once: an offscreen QApplication, a fresh home (see TestEnv) with
// InitProcess run for a program inside it, the built-in string table and message boxes
// that answer by themselves. Call from LLVMFuzzerInitialize.
void FuzzInit(int* argc, char*** argv);
TestEnv& FuzzHome();

// A property of the code under test that failed: prints `what` and aborts, so that
// libFuzzer keeps the input.
[[noreturn]] void FuzzFail(const QString& what);
inline void FuzzCheck(bool ok, const QString& what) {
    if (!ok)
        FuzzFail(what);
}

QByteArray FuzzBytes(const uint8_t* data, size_t size);

// Every entry below `folder`, as paths relative to it, folders ending with '/', links
// marked with " -> "; sorted.
QStringList FuzzTree(const QString& folder);
