// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window of the start-up benchmark's floors as the command line gives it.

#include <cstdint>
#include <cstdio>
#include <optional>

struct TBenchWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    uint32_t opacity = 0; // _NET_WM_WINDOW_OPACITY: 0xFFFFFFFF is opaque
};

// "x,y,width,height,opacity"; nothing for anything else.
inline std::optional<TBenchWindow> ParseBenchWindow(const char* text) {
    TBenchWindow w;
    unsigned long opacity = 0;
    if (std::sscanf(text, "%d,%d,%d,%d,%lu", &w.x, &w.y, &w.width, &w.height, &opacity) != 5 || w.width < 1 ||
        w.height < 1 || w.width > 32767 || w.height > 32767 || opacity > 0xFFFFFFFFu)
        return std::nullopt;
    w.opacity = uint32_t(opacity);
    return w;
}
