// A skin package as raw bytes.
#include "FuzzSkins.h"
#include "FuzzSupport.h"
#include "TestSupport.h"

// Writes each input to the same file under the fuzz home, overwriting the last one, and runs the
// shared package check on it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = writeFile(FuzzHome().path(QStringLiteral("in/fuzz.TKSkin")), FuzzBytes(data, size));
    FuzzCheckPackage(path);
    return 0;
}
