#pragma once

// What never leaves the machine through the crash-reporting client: echoes of our own
// telemetry, expected authentication noise, system-only app hangs and spans we did not export.
// Pure functions; safe on any thread.

#include "OnlineServices/CrashReporting/sentry_types.h"

#include <QString>

#include <map>
#include <optional>

namespace vorela::CrashReportFilters {

std::optional<Platform::SentryEvent> filterEvent(Platform::SentryEvent event, bool dropSystemOnlyNonFatalAppHangs);
std::optional<Platform::SentryLog> filterLog(Platform::SentryLog entry);
std::optional<Platform::SentrySpan> filterSpan(Platform::SentrySpan span);

// True when an error-level log line is an expected authentication failure.
bool isExpectedAuthenticationNoise(const QString& message, const std::map<QString, QString>& attributes);

// The file that holds the program's entry, and the extension of our own sources, by which a
// stack frame is recognised as ours.
inline constexpr const char* kEntryPointFileName = "main.cpp";
inline constexpr const char* kSourceFileExtension = ".cpp";

} // namespace vorela::CrashReportFilters
