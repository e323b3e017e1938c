# What the two mingw-w64 toolchain files share. TAVLERA_MINGW_TRIPLET names
# the target before this file is included.
#
# The -posix compilers: the win32 thread model of GCC 12 has no std::mutex or
# std::thread. Everything links statically, so an XLL or a test program
# imports only Windows' own DLLs and a user copies one file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TAVLERA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVLERA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_Fortran_COMPILER ${TAVLERA_MINGW_TRIPLET}-gfortran-posix)
set(CMAKE_RC_COMPILER ${TAVLERA_MINGW_TRIPLET}-windres)

# Libraries, headers and packages of the target only: the build machine's
# /usr/include never reaches a mingw compiler.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVLERA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${TAVLERA_WINE_BITS})
