# Helpers that keep the layers honest: core and model libraries must never reach Qt.

function(kuvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A library of the core or of a model: plain C++, no Qt anywhere in its link closure.
function(kuvo_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  kuvo_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY KUVO_CORE_TARGETS ${name})
endfunction()

# A GoogleTest binary registered with CTest. Windows tests run on the display QT_QPA_PLATFORM
# names (xcb with DISPLAY: an X server), else on the offscreen platform.
# PROPERTIES are further CTest properties of each test (e.g. FIXTURES_REQUIRED name).
function(kuvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests share helpers under tests/common, named from the project's root.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE KUVO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                             KUVO_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                             KUVO_FIELD_TOOLS_DIR="${KUVO_FIELD_TOOLS_DIR}"
                                             KUVO_FIELD_DATA_DIR="${KUVO_FIELD_DATA_DIR}")
  kuvo_warnings(${name})
  # Scratch files under the build tree: another checkout's tests on the same machine, which use
  # the same folder names, never meet these; nor does what the programs learn and keep in the
  # user's cache folder (the transforms' plans) reach the user's own.
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/test-tmp)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TMPDIR=${PROJECT_BINARY_DIR}/test-tmp"
                       ENVIRONMENT_MODIFICATION "XDG_CACHE_HOME=set:${PROJECT_BINARY_DIR}/test-tmp/cache"
                       ${T_PROPERTIES})
endfunction()

function(_kuvo_links_qt target result)
  set(found FALSE)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs ilibs)
    if(lib MATCHES "^Qt[0-9]*::" OR lib MATCHES "Qt6")
      set(found TRUE)
    elseif(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        _kuvo_links_qt(${lib} sub)
        if(sub)
          set(found TRUE)
        endif()
      endif()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(kuvo_check_core_targets)
  get_property(targets GLOBAL PROPERTY KUVO_CORE_TARGETS)
  foreach(t IN LISTS targets)
    _kuvo_links_qt(${t} links)
    if(links)
      message(FATAL_ERROR "${t} is a core library and must not link Qt")
    endif()
  endforeach()
endfunction()
