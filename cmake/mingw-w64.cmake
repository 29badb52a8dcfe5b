# Cross build for Windows with Debian's mingw-w64 (posix thread model, for std::thread and
# std::mutex), for the processor the including toolchain file names.
#
# Without Qt (-DTAVOLIX_QT=OFF) the Qt-free layers and their tests build, for x86_64 and i686.
# The whole program needs Qt for Windows: -DTAVOLIX_WINDOWS_QT=<folder> names it (the folder
# tools/qt-windows.sh prints; x86_64 only), with Debian's own Qt 6 of the same version as the
# host tools (moc, rcc).
set(CMAKE_SYSTEM_NAME Windows)
set(mingw_triple ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Seen by the compiler checks too, which run in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVOLIX_WINDOWS_QT)
if(TAVOLIX_WINDOWS_QT)
  # As Qt's own toolchain file (lib/cmake/Qt6/qt.toolchain.cmake) adds its folder.
  list(PREPEND CMAKE_PREFIX_PATH ${TAVOLIX_WINDOWS_QT}/lib/cmake)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TAVOLIX_WINDOWS_QT})
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  # Qt's DLLs use the compiler's run-time DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll,
  # libwinpthread-1.dll); the program and the tests use the same ones, so that one C++ run-time
  # serves the whole process. They go beside the program (tools/windows-test.sh puts them on
  # wine's search path for the tests).
else()
  # Linked statically (C++ runtime, winpthreads), so a test runs without the compiler's DLLs on
  # its search path.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
endif()
