// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Platform.h"

#ifdef TACKLY_HAVE_XCB
#include "platform/x11/XcbUtils.h"
#endif

#include <QByteArray>
#include <QCryptographicHash>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

namespace Platform {

namespace {

// The libraries whose build decides how text and images come out, and the program itself
// (the empty name).
constexpr const char* DrawingLibraries[] = {"libQt6Gui.so", "libQt6Core.so", "libfreetype.so",
                                            "libharfbuzz.so", "libfontconfig.so"};

bool drawsPictures(const char* path) {
    if (!*path)
        return true;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    for (const char* library : DrawingLibraries)
        if (std::strncmp(name, library, std::strlen(library)) == 0)
            return true;
    return false;
}

// Empty when there is no such file.
QByteArray fileStamp(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0)
        return QByteArray();
    return QByteArray::number(qint64(st.st_dev)) + ':' + QByteArray::number(qint64(st.st_ino)) + ':' +
           QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) +
           '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

// The GNU build id that the linker put in a loaded object's notes, empty without one.
QByteArray buildId(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
        const char* end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const char* name = p + sizeof(ElfW(Nhdr));
            const char* desc = name + ((note->n_namesz + 3) & ~3u);
            if (desc + note->n_descsz > end)
                break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                return QByteArray(desc, qsizetype(note->n_descsz)).toHex();
            p = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return QByteArray();
}

QByteArray buildsOfDrawingLibraries() {
    QByteArray out;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* path = info->dlpi_name ? info->dlpi_name : "";
            if (!drawsPictures(path))
                return 0;
            QByteArray id = buildId(info);
            if (id.isEmpty())
                id = fileStamp(*path ? path : "/proc/self/exe");
            if (id.isEmpty())
                id = "?";
            *static_cast<QByteArray*>(data) += QByteArray(path) + '=' + id + '\n';
            return 0;
        },
        &out);
    return out;
}

// The font configuration: its files and the folders it takes fonts from, as they are now.
// A font installed, removed or replaced changes a folder's time.
QByteArray fontConfiguration() {
    FcConfig* config = FcConfigGetCurrent();
    if (!config)
        return QByteArrayLiteral("no fontconfig");
    QByteArray out;
    for (FcStrList* list :
         {FcConfigGetConfigFiles(config), FcConfigGetConfigDirs(config), FcConfigGetFontDirs(config)}) {
        if (!list)
            continue;
        // A folder or file named but missing adds nothing until it is made: left out, the
        // identity does not depend on where the home folder is.
        while (FcChar8* path = FcStrListNext(list))
            if (const QByteArray stamp = fileStamp(reinterpret_cast<const char*>(path)); !stamp.isEmpty())
                out += QByteArray(reinterpret_cast<const char*>(path)) + '=' + stamp + '\n';
        FcStrListDone(list);
        out += '\n';
    }
    return out;
}

// The desktop's font settings that Qt reads from the X resources (antialiasing, hinting,
// the order of a screen's subpixels).
QByteArray fontResources() {
    QByteArray out;
#ifdef TACKLY_HAVE_XCB
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return out;
    const TXcbReply<xcb_get_property_reply_t> r = XcbReply(
        c, xcb_get_property_reply,
        xcb_get_property(c, 0, XcbRootWindow(c), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16),
        "reading the X resources");
    if (!r)
        return out;
    const QByteArray all(static_cast<const char*>(xcb_get_property_value(r.get())),
                         xcb_get_property_value_length(r.get()));
    for (const QByteArray& line : all.split('\n'))
        if (line.startsWith("Xft."))
            out += line.simplified() + '\n';
#endif
    return out;
}

} // namespace

QByteArray DrawingIdentity() {
    static const QByteArray identity = [] {
        QByteArray out = QGuiApplication::platformName().toUtf8() + '\n' + buildsOfDrawingLibraries() + '\n' +
                         fontConfiguration() + '\n' + fontResources() + '\n';
        for (const char* name : {"FREETYPE_PROPERTIES", "QT_MAX_CACHED_GLYPH_SIZE", "QT_NO_FT_CACHE"})
            out += QByteArray(name) + '=' + qgetenv(name) + '\n';
        // A digest: every picture's identity holds it, and these few kilobytes would be
        // hashed, written and compared again for each of them.
        return QCryptographicHash::hash(out, QCryptographicHash::Sha256).toHex();
    }();
    return identity;
}

} // namespace Platform
