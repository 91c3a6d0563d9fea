# norvane_discover_tests(target): registers a GoogleTest program's tests with
# ctest. Under ThreadSanitizer only the tests that start threads are
# registered. That sanitizer finds data races and nothing a single thread can
# do, and it slows the long single-threaded numeric tests down to many
# minutes each; those run in the main and the AddressSanitizer builds.
#
# A test starts threads when its body, up to the next TEST or TEST_F, names
# one of kThreadStarters. A helper defined between two tests counts towards
# the test above it; a test that starts threads through a helper (there or
# in another file) has to name the helper too: add it to the list.
set(kThreadStarters "std::thread|std::jthread|std::async")

function(norvane_threaded_tests out_var target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(threaded)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" text)
    # One list element per test: the characters CMake's lists give meaning
    # to are taken out first.
    string(REPLACE ";" " " text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    if(text MATCHES "\n(TEST_P|TYPED_TEST)")
      message(FATAL_ERROR "${path}: ${CMAKE_MATCH_1} is not read here; teach norvane_threaded_tests its names")
    endif()
    string(REGEX REPLACE "\n(TEST(_F)?)\\(" ";\\1(" pieces "${text}")
    foreach(piece IN LISTS pieces)
      if(piece MATCHES "^TEST(_F)?\\(([A-Za-z0-9_]+),[ \t\r\n]*([A-Za-z0-9_]+)\\)")
        set(name "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
        if(piece MATCHES "${kThreadStarters}")
          list(APPEND threaded "${name}")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${threaded}" PARENT_SCOPE)
endfunction()

function(norvane_discover_tests target)
  if(NOT NORVANE_SANITIZER MATCHES "thread")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    return()
  endif()
  norvane_threaded_tests(threaded ${target})
  if(threaded)
    list(JOIN threaded ":" filter)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}")
  endif()
endfunction()
