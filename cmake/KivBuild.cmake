# Build rules shared by every folder: warnings, floating-point flags, sanitizers, and the helpers
# that declare libraries, tests, fuzz targets and benchmarks.

# Single precision as written: no fused multiply-add, no fast-math.
add_compile_options(-ffp-contract=off)

# libFuzzer builds instrument every library for coverage, not only the fuzz targets' own files,
# so the fuzzer is guided through the readers it exercises.
if(KIV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Sanitizer builds keep line tables only (-g1): every report still names file and line, and the
# compile and link take a quarter less than with full debug information.
# gcc leaves float-to-integer conversions out of range (a huge or NaN value from a file) out of
# `undefined`; the sanitizer builds check them too.
if(KIV_SANITIZE)
  set(kiv_sanitizers ${KIV_SANITIZE})
  if(KIV_SANITIZE MATCHES "undefined")
    string(APPEND kiv_sanitizers ",float-cast-overflow")
  endif()
  add_compile_options(-fsanitize=${kiv_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all -g1)
  add_link_options(-fsanitize=${kiv_sanitizers})
endif()

# Link flag of the modules (the AI library, the speech engine): every symbol resolved at link time.
# clang links its sanitizer runtimes into the program, not into a shared library, so a module of a
# clang sanitizer build leaves the runtime's symbols to the program that loads it.
if(KIV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KIV_NO_UNDEFINED "")
else()
  set(KIV_NO_UNDEFINED -Wl,-z,defs)
endif()

# Build speed. scripts/build-times shows where the time goes.
# Unity builds: each target compiles its sources in batches, so the standard library, GoogleTest
# and our headers are parsed once a batch instead of once a file. Helpers private to a file
# (anonymous namespaces, statics) must therefore not share a name with another file's of the same
# target. KIV_UNITY=OFF builds file by file, which also shows a source that leans on an include of
# its batch neighbour.
option(KIV_UNITY "Compile each target in batches of sources (unity build)" ON)
set(KIV_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
if(KIV_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KIV_UNITY_BATCH})
endif()

# The fastest linker there is: every test program links the game's libraries and a sanitizer
# runtime, and an edit to a library relinks them all. mold comes with scripts/deps.
find_program(KIV_MOLD mold)
find_program(KIV_LLD ld.lld)
if(KIV_MOLD AND NOT KIV_FUZZ)
  add_link_options(-fuse-ld=mold)
elseif(KIV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# A compiler cache when one is installed: a second build of the same sources (another build
# folder, a branch switched back) reuses the first. Builds are as fast without it on a new machine.
find_program(KIV_CCACHE ccache)
if(KIV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KIV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KIV_CCACHE})
endif()

# Warnings in our own code (third-party headers come in as system includes); errors only with
# KIV_WERROR, which the project's scripts turn on, so a compiler that warns where ours does not
# stops no user's build. gcc 12 at -O3 warns falsely of "text" + std::string (a copy inside the
# standard library's inlined string code that cannot overflow or overlap); our code appends or
# formats there instead (FormatText).
function(kiv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KIV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # gcc warns of a class from an anonymous namespace used by a named one (a test fixture and its
  # tests) unless both sit in the main file, which in a unity batch they never do.
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The test and fuzz programs.
function(kiv_test_warnings target)
  kiv_warnings(${target})
endfunction()

# kiv_library(name folder SOURCES ... [LIBS ...]): one static library per folder.
function(kiv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC kiv_shared ${ARG_LIBS})
  kiv_warnings(${name})
endfunction()
