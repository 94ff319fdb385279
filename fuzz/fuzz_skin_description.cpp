// A skin description (skin.xml) in a package with two small layer images.
#include "FuzzSkins.h"
#include "FuzzSupport.h"
#include "TestSupport.h"
#include "ZipFixture.h"

#include "skins/SkinsUnit.h"

#include <QDomDocument>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the images are encoded once and only the description varies between inputs.
    static const QByteArray paper = solidPng(40, 30, QColor(250, 230, 90, 200));
    static const QByteArray pin = solidPng(8, 8, Qt::red);
    const QByteArray description = FuzzBytes(data, size);
    const QString path = FuzzHome().path(QStringLiteral("in/fuzz.TKSkin"));
    FuzzCheck(writeZip(path, {{"skin.xml", description}, {"paper.png", paper}, {"pin.png", pin}}),
              "the package cannot be written");
    // Runs only for a skin that was made, and before FuzzCheckPackage returns, so capturing the
    // local description by reference is sound.
    FuzzCheckPackage(path, [&](TSkin& skin) {
        // One layer per child element of the first layers element, in order.
        QDomDocument doc;
        FuzzCheck(doc.setContent(description), "a skin was made from a description that is not XML");
        // Without a layers element this is a null element with no children; count then stays 0 and
        // the skin must have no layers.
        const QDomElement layers = doc.documentElement().firstChildElement(QStringLiteral("layers"));
        size_t count = 0;
        for (QDomElement e = layers.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            // The count is compared first, so the index stays in range when the description has
            // more layers than the skin.
            FuzzCheck(count < skin.layers.size() &&
                          skin.layers[count]->fileName == e.attribute(QStringLiteral("file")),
                      "the layers are not those of the description");
            ++count;
        }
        // The loop finds missing or differing layers; this finds surplus ones.
        FuzzCheck(count == skin.layers.size(), "the skin has more layers than the description");
    });
    return 0;
}
