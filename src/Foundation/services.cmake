# Logging facade, notifications, user defaults, JSON, paths, build keys, strings, container, I/O wrappers.
list(APPEND FDN_SERVICE_SOURCES)
list(APPEND FDN_SERVICE_TESTS)
