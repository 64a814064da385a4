# Sanitized builds: ORVELLAN_ASAN (AddressSanitizer, its leak checker and UndefinedBehaviorSanitizer)
# or ORVELLAN_TSAN (ThreadSanitizer). Every report is fatal: UndefinedBehaviorSanitizer does not
# recover, ThreadSanitizer stops at its first report, so a report fails the test it happens in.
# ORVELLAN_SANITIZER_ENV holds the run-time options for the tests; the end-to-end tests hand them
# on to the program they start.
include_guard(GLOBAL)

option(ORVELLAN_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVELLAN_TSAN "Build with ThreadSanitizer" OFF)

if(ORVELLAN_ASAN AND ORVELLAN_TSAN)
  message(FATAL_ERROR "ORVELLAN_ASAN and ORVELLAN_TSAN exclude each other")
endif()

set(ORVELLAN_SANITIZER_ENV)
if(ORVELLAN_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The leak checker's suppression (fontconfig's caches) is compiled into the display server.
  set(ORVELLAN_SANITIZER_ENV
      "ASAN_OPTIONS=detect_leaks=1"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
if(ORVELLAN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # tsan.supp says why each library in it is there.
  set(ORVELLAN_SANITIZER_ENV
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp")
endif()
