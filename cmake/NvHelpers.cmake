# Build helpers shared by every folder of the suite.

# Sources of a folder, recursively, leaving out its tests.
function(nv_folder_sources out folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  list(SORT srcs)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Adds the sources of a plain C++ folder (syslib, framework, engine) to the core library.
function(nv_core_sources folder)
  nv_folder_sources(srcs ${folder})
  if(srcs)
    target_sources(nvcore PRIVATE ${srcs})
  endif()
endfunction()

# A shared Qt library made of all the sources of a folder. LIBS names every
# library its files include (nvcore too), and no other of ours.
#   nv_qt_library(name folder LIBS ...)
function(nv_qt_library name folder)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  nv_folder_sources(srcs ${folder})
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(FILTER hdrs EXCLUDE REGEX "/tests/")
  if(NOT srcs)
    # A folder that has no code yet still gives a target others can link.
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} SHARED ${srcs} ${hdrs})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# A program of the suite: the library <name>app of the folder's sources (all but
# main.cpp, the folder's own tests/ and the EXCLUDE sub-folders, which are
# libraries of their own), and, once the folder has a main.cpp, the executable
# <name> in <build>/bin from it. Tests are left out by their path inside the
# folder, so a program that is itself a test fixture keeps its sources.
#   nv_add_program(name folder [EXCLUDE sub-folders...] LIBS ...)
function(nv_add_program name folder)
  cmake_parse_arguments(A "" "" "EXCLUDE;LIBS" ${ARGN})
  set(root ${CMAKE_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.h)
  list(SORT files)
  set(srcs)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${root} ${f})
    set(keep TRUE)
    if(rel STREQUAL "main.cpp" OR rel MATCHES "^tests/")
      set(keep FALSE)
    endif()
    foreach(sub ${A_EXCLUDE})
      if(rel MATCHES "^${sub}/")
        set(keep FALSE)
      endif()
    endforeach()
    if(keep)
      list(APPEND srcs ${f})
    endif()
  endforeach()
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name}app STATIC ${srcs})
  # The Qt widget headers parsed once: a third of the compile time.
  target_compile_definitions(${name}app PRIVATE ${NV_QT_DEFINES})
  target_precompile_headers(${name}app REUSE_FROM nvpch_app)
  set_target_properties(${name}app PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${name}app PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}app PUBLIC nvcore ${A_LIBS})
  if(EXISTS ${root}/main.cpp)
    set(main ${root}/main.cpp)
    if(NV_SANITIZE)
      # Leak reports of the Qt libraries would otherwise fail every run.
      list(APPEND main ${CMAKE_SOURCE_DIR}/testsupport/sanitizeroptions.cpp)
    endif()
    add_executable(${name} ${main})
    if(NV_SANITIZE)
      target_compile_definitions(${name} PRIVATE
        NV_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/testsupport/lsan.supp")
    endif()
    target_link_libraries(${name} PRIVATE ${name}app)
  endif()
endfunction()

# A plug-in library: <build>/Lib/<Kind>/lib<name>.so exporting only its Get*Ptr and
# Free*Ptr functions (marked NV_PLUGIN_EXPORT; the version script hides the rest).
# -fno-gnu-unique keeps the library unloadable.
#   nv_add_plugin(name KIND Models SOURCES ... [LIBS ...] [OUTPUT_ROOT dir])
function(nv_add_plugin name)
  cmake_parse_arguments(A "" "KIND;OUTPUT_ROOT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_OUTPUT_ROOT)
    set(A_OUTPUT_ROOT ${NV_LIB_ROOT})
  endif()
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${A_OUTPUT_ROOT}/${A_KIND}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  # A libFuzzer tree (clang) leaves the sanitizer runtime to the executable.
  if(NOT NV_LIBFUZZER)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/plugin.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/plugin.map)
  target_link_libraries(${name} PRIVATE nvcore ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY NV_PLUGIN_TARGETS ${name})
endfunction()

# The tests of a folder: one executable <folder>_tests from <folder>/tests/*.cpp
# (not recursive: fixtures and helper programs live in sub-folders).
#   nv_folder_tests(folder [QT] [GL] [LIBS ...] [DEPENDS targets...])
# QT gives the test a QApplication on the offscreen platform; GL gives it one on
# the X display (under Xvfb), where OpenGL contexts can be made.
function(nv_folder_tests folder)
  if(NOT NV_BUILD_TESTS)
    return()
  endif()
  # PGSERVER: the tests use the test run's PostgreSQL server (testsupport/pgserver.h).
  cmake_parse_arguments(A "QT;GL;PGSERVER" "" "LIBS;DEPENDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname "${folder}_tests")
  add_executable(${tname} ${srcs})
  set_target_properties(${tname} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_GL)
    target_link_libraries(${tname} PRIVATE nvtestglmain)
  elseif(A_QT)
    target_link_libraries(${tname} PRIVATE nvtestqtmain)
  else()
    target_link_libraries(${tname} PRIVATE nvtestmain)
  endif()
  target_link_libraries(${tname} PRIVATE nvtestsupport nvcore GTest::gtest ${A_LIBS})
  # The shared precompiled header of its kind (see the top CMakeLists.txt), which
  # serves only the same macros and code model: Qt asks position-independent code
  # of what links it, so every test is compiled that way.
  target_compile_definitions(${tname} PRIVATE ${NV_QT_DEFINES} QT_TESTLIB_LIB)
  target_compile_options(${tname} PRIVATE -fPIC ${NV_TEST_OPTIMIZE})
  if(A_QT OR A_GL)
    # The shared header holds Qt's test library; unoptimised objects keep its
    # inline functions, so every widget test links it.
    target_link_libraries(${tname} PRIVATE Qt6::Test)
    target_precompile_headers(${tname} REUSE_FROM nvpch_qttest)
  else()
    target_precompile_headers(${tname} REUSE_FROM nvpch_test)
  endif()
  if(A_DEPENDS)
    add_dependencies(${tname} ${A_DEPENDS})
  endif()
  set(server_properties)
  if(A_PGSERVER)
    target_link_libraries(${tname} PRIVATE nvtestserver)
    set(server_properties FIXTURES_REQUIRED pgserver ENVIRONMENT NV_TEST_PGSERVER=${CMAKE_BINARY_DIR}/pgserver)
  endif()
  # The build folder and the Qt platform are compiled into the test support and
  # the test mains, so a test runs the same from ctest, a shell or a debugger.
  # On a loaded machine the leak checker's own tracer can crash while it stops
  # the process's threads ("Tracer caught signal"); no leak check ran then, so
  # the test counts as skipped rather than failed. Any other sanitizer report fails.
  gtest_discover_tests(${tname}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 LABELS ${folder} SKIP_REGULAR_EXPRESSION "Tracer.caught.signal" ${server_properties})
endfunction()

# A benchmark executable (run from release builds; the test build only compiles it). NOCORE: it uses none of the
# core directly (its libraries bring what they need).
#   nv_add_bench(name [NOCORE] SOURCES ... LIBS ...)
function(nv_add_bench name)
  cmake_parse_arguments(A "NOCORE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(NOT A_NOCORE)
    target_link_libraries(${name} PRIVATE nvcore)
  endif()
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LIBS})
  if(NV_SANITIZE)
    # The sanitized test build compiles the benchmarks only to keep them building;
    # a benchmark reaches plug-in classes whose type information lives in the
    # plug-ins, which the vptr check would need at link time.
    target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

# The targets of a folder and of the folders below it.
function(nv_collect_targets out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    nv_collect_targets(more ${sub})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Writes every target with its sources and the libraries it links, for
# scripts/layercheck to compare with what the sources include; registers the
# check and the check's own test.
function(nv_layer_check)
  nv_collect_targets(targets ${CMAKE_SOURCE_DIR})
  set(text "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    string(APPEND text "target ${t} ${type}\n")
    get_target_property(sources ${t} SOURCES)
    foreach(s ${sources})
      if(NOT s MATCHES "\\$<")
        get_filename_component(s ${s} ABSOLUTE BASE_DIR ${dir})
        string(APPEND text "source ${s}\n")
      endif()
    endforeach()
    foreach(kind LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${t} ${kind})
      if(kind STREQUAL "LINK_LIBRARIES")
        set(word link)
      else()
        set(word interface)
      endif()
      foreach(l ${links})
        if(NOT l MATCHES "\\$<")
          string(APPEND text "${word} ${l}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers-targets.txt "${text}")
  if(NV_BUILD_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME layercheck COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/layercheck
      --targets ${CMAKE_BINARY_DIR}/layers-targets.txt)
    add_test(NAME layercheck_selftest COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/tests/layercheck_test.py)
    set_tests_properties(layercheck layercheck_selftest PROPERTIES LABELS layers TIMEOUT 120)
  endif()
endfunction()
