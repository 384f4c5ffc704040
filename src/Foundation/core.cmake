# Executors, actors, tasks, streams, values, time, queues.
list(APPEND FDN_CORE_SOURCES
  executor.cpp
  actor.cpp
  task.cpp
  clock.cpp
  fake_clock.cpp
  timing.cpp
  serial_queue.cpp)
list(APPEND FDN_CORE_TESTS)
list(APPEND FDN_TESTING_SOURCES testing/run.cpp)
