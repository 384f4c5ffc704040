#include "log_capture.h"

#include <gtest/gtest.h>

#include <mutex>

namespace vorela::settings_testing {

namespace {

std::mutex g_mutex;
QList<CapturedLine> g_lines;

class CapturingHandler final : public fdn::LogHandler
{
public:
    CapturingHandler() : fdn::LogHandler(fdn::LogLevel::trace) {}
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        std::lock_guard lock(g_mutex);
        g_lines.append({level, message});
    }
};

// Installed before any test makes its first logger.
class CaptureEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        fdn::LoggingSystem::bootstrap([](const QString&) { return std::make_unique<CapturingHandler>(); });
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(
    new CaptureEnvironment);

} // namespace

QList<CapturedLine> capturedLines()
{
    std::lock_guard lock(g_mutex);
    return g_lines;
}

QStringList capturedMessages()
{
    QStringList messages;
    for (const CapturedLine& line : capturedLines())
        messages << line.message;
    return messages;
}

void clearCapturedLines()
{
    std::lock_guard lock(g_mutex);
    g_lines.clear();
}

} // namespace vorela::settings_testing
