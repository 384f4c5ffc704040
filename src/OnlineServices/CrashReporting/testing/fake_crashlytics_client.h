#pragma once

// A crash-collection client for tests: records every call and the thread it came on, and
// holds unsent-report checks until the test answers them (or answers at once when told to).

#include "OnlineServices/CrashReporting/crashlytics_client.h"

#include <QThread>

#include <optional>
#include <vector>

namespace Platform {

class FakeCrashlyticsClient final : public CrashlyticsClient
{
public:
    using Completion = std::function<void(bool)>;

    void setCrashlyticsCollectionEnabled(bool enabled) override;
    bool didCrashDuringPreviousExecution() const override;
    void checkForUnsentReports(Completion completion) override;
    void sendUnsentReports() override;

    void setPreviousRunCrashed(bool crashed);
    // Set: checks are answered with it inside the call. Unset (the default): they wait.
    void setImmediateAnswer(std::optional<bool> answer);

    // Calls the waiting completions with `answer`, on the calling thread; returns how many.
    int answerChecks(bool answer);
    // Destroys the waiting completions without calling them.
    void dropChecks();
    // The waiting completions, handed over to the test (which may call them as it likes).
    std::vector<Completion> takeChecks();

    std::vector<bool> collectionSwitches() const;
    int checkCount() const;
    int sendCount() const;
    QThread* lastCheckThread() const;
    QThread* lastSendThread() const;

private:
    mutable std::mutex m_mutex;
    bool m_previousRunCrashed = false;
    std::optional<bool> m_immediateAnswer;
    std::vector<Completion> m_waiting;
    std::vector<bool> m_collectionSwitches;
    int m_checkCount = 0;
    int m_sendCount = 0;
    QThread* m_lastCheckThread = nullptr;
    QThread* m_lastSendThread = nullptr;
};

} // namespace Platform
