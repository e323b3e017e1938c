# 32-bit Windows (Tavlera.xll), with Debian's mingw-w64 cross compilers:
#     cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
#
# SSE2 arithmetic: i686's default x87 code keeps 80-bit intermediates, and
# its results would differ from those of every other build.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAVLERA_MINGW_TRIPLET i686-w64-mingw32)
set(TAVLERA_WINE_BITS 32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_Fortran_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
