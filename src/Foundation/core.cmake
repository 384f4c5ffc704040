# Executors, actors, tasks, streams, values, time, queues.
list(APPEND FDN_CORE_SOURCES)
list(APPEND FDN_CORE_TESTS)
