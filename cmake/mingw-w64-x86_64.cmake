# Cross build for 64-bit Windows with Debian's mingw-w64. The posix thread model is named
# explicitly: the plain compiler names point at the win32 model, which has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KP_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KP_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KP_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KP_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Dependencies built by scripts/windeps live in one prefix, given as KP_WINDEPS_PREFIX.
set(CMAKE_FIND_ROOT_PATH /usr/${KP_MINGW_TRIPLE})
if(DEFINED ENV{KP_WINDEPS_PREFIX})
  list(PREPEND CMAKE_FIND_ROOT_PATH $ENV{KP_WINDEPS_PREFIX})
endif()
if(KP_WINDEPS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${KP_WINDEPS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "")
