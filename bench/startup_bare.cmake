# SPDX-License-Identifier: GPL-3.0-or-later
# The bare windows the start-up benchmark measures the desktop's own share with, and the
# same windows through Qt; BenchWindows.h reads the windows both are given.
if(TARGET PkgConfig::XCB)
  add_executable(startup_bare_windows ${CMAKE_CURRENT_LIST_DIR}/startup_bare_windows.cpp)
  target_link_libraries(startup_bare_windows PRIVATE PkgConfig::XCB)
  tackly_warnings(startup_bare_windows)
endif()
# The same windows shown through Qt: the toolkit's share.
add_executable(startup_qt_windows ${CMAKE_CURRENT_LIST_DIR}/startup_qt_windows.cpp)
target_link_libraries(startup_qt_windows PRIVATE Qt6::Gui)
tackly_warnings(startup_qt_windows)
