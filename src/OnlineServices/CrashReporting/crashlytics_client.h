#pragma once

// The second crash reporter's client: a switch for crash collection and the reports kept from
// earlier runs. The service behind it has no public protocol, so the client we ship records
// locally only: it has no crash handler, keeps no reports and sends nothing.

#include <functional>
#include <memory>
#include <mutex>

namespace Platform {

class CrashlyticsClient
{
public:
    virtual ~CrashlyticsClient() = default;

    virtual void setCrashlyticsCollectionEnabled(bool enabled) = 0;
    virtual bool didCrashDuringPreviousExecution() const = 0;
    // Answers once through `completion`, on a thread of the client's choosing (possibly the
    // calling one, before this returns).
    virtual void checkForUnsentReports(std::function<void(bool hasUnsentReports)> completion) = 0;
    virtual void sendUnsentReports() = 0;
};

// Records the collection switch in memory and nothing else: with no crash handler there is
// never a crash of an earlier run nor a report left to send.
class LocalCrashlyticsClient final : public CrashlyticsClient
{
public:
    void setCrashlyticsCollectionEnabled(bool enabled) override;
    bool isCrashlyticsCollectionEnabled() const;
    bool didCrashDuringPreviousExecution() const override { return false; }
    void checkForUnsentReports(std::function<void(bool hasUnsentReports)> completion) override;
    void sendUnsentReports() override {}

private:
    mutable std::mutex m_mutex;
    bool m_collectionEnabled = false;
};

} // namespace Platform
