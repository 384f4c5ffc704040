#include "OnlineServices/CrashReporting/testing/fake_crashlytics_client.h"

namespace Platform {

void FakeCrashlyticsClient::setCrashlyticsCollectionEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_collectionSwitches.push_back(enabled);
}

bool FakeCrashlyticsClient::didCrashDuringPreviousExecution() const
{
    std::lock_guard lock(m_mutex);
    return m_previousRunCrashed;
}

void FakeCrashlyticsClient::checkForUnsentReports(Completion completion)
{
    std::optional<bool> answer;
    {
        std::lock_guard lock(m_mutex);
        ++m_checkCount;
        m_lastCheckThread = QThread::currentThread();
        answer = m_immediateAnswer;
        if (!answer)
            m_waiting.push_back(std::move(completion));
    }
    if (answer)
        completion(*answer);
}

void FakeCrashlyticsClient::sendUnsentReports()
{
    std::lock_guard lock(m_mutex);
    ++m_sendCount;
    m_lastSendThread = QThread::currentThread();
}

void FakeCrashlyticsClient::setPreviousRunCrashed(bool crashed)
{
    std::lock_guard lock(m_mutex);
    m_previousRunCrashed = crashed;
}

void FakeCrashlyticsClient::setImmediateAnswer(std::optional<bool> answer)
{
    std::lock_guard lock(m_mutex);
    m_immediateAnswer = answer;
}

int FakeCrashlyticsClient::answerChecks(bool answer)
{
    auto waiting = takeChecks();
    for (auto& completion : waiting)
        completion(answer);
    return static_cast<int>(waiting.size());
}

void FakeCrashlyticsClient::dropChecks()
{
    takeChecks();
}

std::vector<FakeCrashlyticsClient::Completion> FakeCrashlyticsClient::takeChecks()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_waiting, {});
}

std::vector<bool> FakeCrashlyticsClient::collectionSwitches() const
{
    std::lock_guard lock(m_mutex);
    return m_collectionSwitches;
}

int FakeCrashlyticsClient::checkCount() const
{
    std::lock_guard lock(m_mutex);
    return m_checkCount;
}

int FakeCrashlyticsClient::sendCount() const
{
    std::lock_guard lock(m_mutex);
    return m_sendCount;
}

QThread* FakeCrashlyticsClient::lastCheckThread() const
{
    std::lock_guard lock(m_mutex);
    return m_lastCheckThread;
}

QThread* FakeCrashlyticsClient::lastSendThread() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSendThread;
}

} // namespace Platform
