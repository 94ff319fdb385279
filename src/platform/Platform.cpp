#include "platform/Platform.h"

#include "platform/qt/QtLayeredSurface.h"
#ifdef TACKLY_HAVE_XCB
#include "platform/x11/X11LayeredSurface.h"
#endif

#include <QGuiApplication>

namespace Platform {

std::unique_ptr<TLayeredSurface> createLayeredSurface(QWindow* window) {
#ifdef TACKLY_HAVE_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto s = X11LayeredSurface::create(window))
            return s;
#endif
    return std::make_unique<QtLayeredSurface>(window);
}

} // namespace Platform
