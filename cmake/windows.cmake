# What a Windows build (the mingw-w64 toolchain files in this folder) needs
# beyond the Linux one. Included from the top CMakeLists.txt.

# Programs, the XLLs and XLCALL32.DLL in one folder: each test program and the
# demo find the stand-in Excel's XLCALL32.DLL beside them, as add-ins find it
# beside Excel.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The files a user gets name no folder of the machine that built them: the
# paths in __FILE__ and in the debug information start at the source tree
# (".") or at the build folder ("build"; GCC tries the last map first).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX,Fortran>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                    "$<$<COMPILE_LANGUAGE:C,CXX,Fortran>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")

# The benchmarks of a Windows build are run by hand (scripts/bench.sh wine64),
# never by the tests. Debian has no mingw Google Benchmark: its source package,
# which scripts/bench.sh fetches into build/deps/benchmark, is built with the
# cross compiler, as GoogleTest is below.
option(TAVLERA_WINDOWS_BENCHMARKS "Build the benchmarks for Windows (scripts/bench.sh wine64)" OFF)
set(TAVLERA_BENCHMARK_SOURCE "${PROJECT_SOURCE_DIR}/build/deps/benchmark" CACHE PATH
    "The source of Debian's benchmark package (scripts/bench.sh fetches it)")
set(TAVLERA_BUILD_BENCHMARKS ${TAVLERA_WINDOWS_BENCHMARKS} CACHE BOOL "Build the benchmarks" FORCE)
if(TAVLERA_WINDOWS_BENCHMARKS)
  if(NOT EXISTS "${TAVLERA_BENCHMARK_SOURCE}/include/benchmark/benchmark.h")
    message(FATAL_ERROR "No Google Benchmark source in ${TAVLERA_BENCHMARK_SOURCE}: run scripts/bench.sh wine64, "
                        "or set TAVLERA_BENCHMARK_SOURCE to a copy of Debian's benchmark source package")
  endif()
  foreach(setting BENCHMARK_ENABLE_TESTING BENCHMARK_ENABLE_GTEST_TESTS BENCHMARK_ENABLE_INSTALL
                  BENCHMARK_ENABLE_WERROR BENCHMARK_ENABLE_LTO BENCHMARK_INSTALL_DOCS)
    set(${setting} OFF CACHE BOOL "" FORCE)
  endforeach()
  # Debian's package takes its version from the project, not from git.
  set(GIT_VERSION 0.0.0)
  # Before link_libraries below: the library exports its targets, which
  # may not require ours. The programs that link it take ours themselves.
  add_subdirectory(${TAVLERA_BENCHMARK_SOURCE} ${CMAKE_BINARY_DIR}/benchmark EXCLUDE_FROM_ALL SYSTEM)
endif()

# mingw/: our pthread_once in place of winpthreads' one, in every program and
# DLL (mingw/pthread_once.cpp says why): calls to pthread_once, std::call_once's
# among them, go to __wrap_pthread_once, which every link takes from this
# library wherever the library stands on the link line.
add_library(tavlera_mingw STATIC ${PROJECT_SOURCE_DIR}/mingw/pthread_once.cpp)
target_compile_options(tavlera_mingw PRIVATE -Wall -Wextra)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(wrapped_once ___wrap_pthread_once)  # i686 symbols carry a leading underscore
else()
  set(wrapped_once __wrap_pthread_once)
endif()
add_link_options(-Wl,--wrap=pthread_once -Wl,--undefined=${wrapped_once})
link_libraries(tavlera_mingw)

# CGAL is header-only. Its headers and Boost's reach the mingw compiler
# through a folder that holds links to just those two folders, never the
# build machine's /usr/include (glibc's headers would leak in). Debian has no
# mingw GMP: CGAL's exact numbers come from Boost.Multiprecision instead.
set(TAVLERA_CROSS_HEADERS ${CMAKE_BINARY_DIR}/cross-headers)
foreach(folder CGAL boost)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup.sh")
  endif()
  file(MAKE_DIRECTORY ${TAVLERA_CROSS_HEADERS})
  file(CREATE_LINK /usr/include/${folder} ${TAVLERA_CROSS_HEADERS}/${folder} SYMBOLIC)
endforeach()
add_library(CGAL::CGAL INTERFACE IMPORTED)
target_include_directories(CGAL::CGAL SYSTEM INTERFACE ${TAVLERA_CROSS_HEADERS})
target_compile_definitions(CGAL::CGAL INTERFACE CGAL_DISABLE_GMP=1 CGAL_HEADER_ONLY=1)
target_compile_options(CGAL::CGAL INTERFACE -frounding-math)

# GoogleTest from Debian's source package (installed with libgtest-dev),
# built with the cross compiler; it names its targets GTest::gtest etc.
if(TAVLERA_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Test programs run under Wine (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR),
# each as one test: a Wine process per test case would cost more than the
# tests. 32-bit Wine runs through QEMU's user-mode emulation, which cannot run
# every test: the 32-bit run leaves out the groups threads, windows-threads and
# diagnostics of tests/selections.txt, which says why (the 64-bit run keeps
# them).
include(${PROJECT_SOURCE_DIR}/tests/selections.cmake)

# Adds a test program as one test under Wine.
function(tavlera_wine_test name)
  set(arguments "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    tavlera_selection_patterns(left_out ${name} threads windows-threads diagnostics)
    if(left_out)
      list(JOIN left_out ":" filter)
      set(arguments "--gtest_filter=-${filter}")
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${name} ${arguments})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
