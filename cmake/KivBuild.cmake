# Build rules shared by every folder: warnings, floating-point flags, sanitizers, and the helpers
# that declare libraries, tests, fuzz targets and benchmarks.

# Single precision as written: no fused multiply-add, no fast-math.
add_compile_options(-ffp-contract=off)

# libFuzzer builds instrument every library for coverage, not only the fuzz targets' own files,
# so the fuzzer is guided through the readers it exercises.
if(KIV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KIV_SANITIZE)
  add_compile_options(-fsanitize=${KIV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KIV_SANITIZE})
endif()

# Warnings are errors in our own code (third-party headers come in as system includes).
# gcc 12 at -O3 reports overlapping or overread copies inside the standard library's inlined string
# and vector code ("text" + std::string, vector::insert after push_back) that cannot happen, a known
# false positive of that compiler. Only those two checks are off, only for gcc 12 and older.
function(kiv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overread)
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
