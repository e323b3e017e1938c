# 64-bit Windows (Tavlera-w64.xll), with Debian's mingw-w64 cross compilers:
#     cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVLERA_MINGW_TRIPLET x86_64-w64-mingw32)
set(TAVLERA_WINE_BITS 64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
