#pragma once

// Stand-ins for what the install attribution coordinator talks to: the report's sender, the DNS
// probe, the launch context and the outcome's telemetry.

#include "Analytics/install_attribution_coordinator.h"

#include <QThread>

#include <exception>
#include <optional>
#include <vector>

namespace vorela::testing {

class RecordingInstallAttributionObservability final : public InstallAttributionObservability
{
public:
    void recordOutcome(const InstallAttributionOutcome& outcome) override { outcomes.push_back(outcome); }
    std::vector<InstallAttributionOutcome> outcomes;
};

class FakeDNSResolutionProbe final : public DNSResolutionProbing
{
public:
    QCoro::Task<std::optional<double>> measureResolveTime() override
    {
        ++calls;
        co_return milliseconds;
    }
    std::optional<double> milliseconds = 8.25;
    int calls = 0;
};

class FakeInstallAttributionContextProvider final : public InstallAttributionLaunchContextProviding
{
public:
    InstallAttributionLaunchContext makeLaunchContext() override
    {
        ++calls;
        return context;
    }
    InstallAttributionLaunchContext context;
    int calls = 0;
};

// Answers with `status`, or throws `failure`; notes the status stored while the request is out
// and the thread it was sent from.
class FakeInstallAttributionSender final : public InstallAttributionSending
{
public:
    explicit FakeInstallAttributionSender(fdn::UserDefaults& defaults) : m_defaults(defaults) {}
    QCoro::Task<int> send(InstallAttributionPayload payload) override
    {
        payloads.push_back(payload);
        statusDuringSend = readInstallAttributionStatus(m_defaults);
        sendThread = QThread::currentThread();
        if (failure)
            std::rethrow_exception(failure);
        co_return status;
    }
    void reset()
    {
        status = 201;
        failure = nullptr;
        payloads.clear();
        statusDuringSend.reset();
        sendThread = nullptr;
    }

    int status = 201;
    std::exception_ptr failure;
    std::vector<InstallAttributionPayload> payloads;
    std::optional<InstallAttributionStatus> statusDuringSend;
    QThread* sendThread = nullptr;

private:
    fdn::UserDefaults& m_defaults;
};

} // namespace vorela::testing
