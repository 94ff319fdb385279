# SPDX-License-Identifier: GPL-3.0-or-later
function(tackly_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Woverloaded-virtual)
  if(TACKLY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
