# Executors, actors, tasks, streams, values, time, queues.
list(APPEND FDN_CORE_SOURCES
  executor.cpp
  actor.cpp
  task.cpp
  clock.cpp
  thread_wait.cpp
  idle_release.cpp
  fake_clock.cpp
  timing.cpp
  serial_queue.cpp
  thread_pool.cpp)
list(APPEND FDN_CORE_TESTS
  tests/core_executor_tests.cpp
  tests/core_task_tests.cpp
  tests/core_stream_tests.cpp
  tests/core_follow_tests.cpp
  tests/core_attempt_tests.cpp
  tests/core_value_tests.cpp
  tests/core_oneshot_sync_tests.cpp
  tests/core_time_tests.cpp
  tests/core_idle_release_tests.cpp
  tests/core_sleep_end_tests.cpp
  tests/core_queue_actor_tests.cpp
  tests/core_shared_thread_queue_tests.cpp
  tests/core_affinity_tests.cpp
  tests/core_out_of_processes_tests.cpp
  tests/core_numbers_tests.cpp)
list(APPEND FDN_TESTING_SOURCES testing/run.cpp)
