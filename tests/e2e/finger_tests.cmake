# The finger program against in.fingerd behind socat, in a pipe and in tmux.
halyard_test(finger_e2e_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/finger_e2e_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/finger_host.cpp
  LIBS halyard_support)
add_dependencies(finger_e2e_tests finger)
