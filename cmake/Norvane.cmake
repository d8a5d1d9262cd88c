# Build helpers shared by every folder.
#
#   nv_library(NAME [DEPS lib...])       static library from this folder's *.cpp; on Windows
#                                        also NAME_win from win/*.cpp (linked to NAME)
#   nv_tests(NAME [DEPS lib...])         native: test_NAME from this folder's *.cpp (GoogleTest);
#                                        Windows: wintest_NAME from win/*.cpp, run under Wine
#   nv_def_exports(TARGET DEF)           link a DLL or exe with undecorated stdcall exports from DEF
#   nv_fuzzer(NAME SOURCE DEPS ...)      libFuzzer target (NV_FUZZ builds only)

set(NV_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(NV_ROOT ${NV_ROOT} ABSOLUTE)

# Defaults chosen for build time: the Windows deliverables optimised without debug
# information; the sanitized native tree at -O1 with debug information.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  if(WIN32)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
  elseif((NV_SANITIZE OR NV_TSAN) AND NOT NV_FUZZ)
    set(CMAKE_BUILD_TYPE Debug CACHE STRING "" FORCE)
    set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g" CACHE STRING "" FORCE)
    set(CMAKE_C_FLAGS_DEBUG "-O1 -g" CACHE STRING "" FORCE)
  else()
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
  endif()
endif()

add_compile_options(-Wall -Wextra)

if(WIN32)
  set(CMAKE_SHARED_LIBRARY_PREFIX "")
  set(CMAKE_STATIC_LIBRARY_PREFIX "lib")
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # Static runtime: the binaries import only system DLLs and our own.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
elseif(NV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(NV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
elseif(NV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

set(NV_INCLUDE_DIRS ${NV_ROOT}/src ${NV_ROOT}/engines ${NV_ROOT})

function(nv_library name)
  cmake_parse_arguments(A "" "" "DEPS;WIN_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    # A folder whose portable part is not written yet: headers only.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${NV_INCLUDE_DIRS})
  target_link_libraries(${name} ${scope} ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY NV_PORTABLE_LIBS ${name})
  if(NOT WIN32 AND NOT NV_FUZZ)
    find_package(Threads REQUIRED)
    target_link_libraries(${name} ${scope} Threads::Threads)
  endif()
  if(WIN32)
    file(GLOB wsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
    if(wsrcs)
      add_library(${name}_win STATIC ${wsrcs})
      target_link_libraries(${name}_win PUBLIC ${name} ${A_WIN_DEPS})
      set_property(GLOBAL APPEND PROPERTY NV_WIN_LIBS ${name}_win)
    endif()
  endif()
endfunction()

function(nv_tests name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  if(WIN32)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
    set(exe wintest_${name})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(exe test_${name})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${exe} ${srcs})
  target_include_directories(${exe} PRIVATE ${NV_INCLUDE_DIRS} ${NV_ROOT}/tests)
  target_link_libraries(${exe} PRIVATE ${A_DEPS} gtest gtest_main)
  target_compile_definitions(${exe} PRIVATE NV_TEST_DATA="${NV_ROOT}/tests/data"
                                            NV_CORPUS="${NV_ROOT}/../shared/corpus")
  if(WIN32)
    # Discovered when ctest runs, so Wine is needed only then.
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS win32 TIMEOUT 120)
  else()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS native TIMEOUT 300)
  endif()
endfunction()

function(nv_def_exports target def)
  # Undecorated stdcall names: --kill-at strips @N from the exports; the import library
  # written by ld loses the @N too, so it is made again from the .def with dlltool -k.
  target_link_options(${target} PRIVATE ${def} -Wl,--kill-at)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${def})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${NV_MINGW_PREFIX}-dlltool -k -d ${def} -D $<TARGET_FILE_NAME:${target}>
              -l $<TARGET_LINKER_FILE:${target}>
      VERBATIM)
  endif()
endfunction()

function(nv_fuzzer name source)
  if(NOT NV_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${NV_INCLUDE_DIRS})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
