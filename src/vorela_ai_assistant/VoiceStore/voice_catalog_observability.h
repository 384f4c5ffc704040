// Catalogue refreshes as telemetry: one event per report, in the read-aloud feature area, under
// names beginning "voice_catalog.".
#pragma once

#include <QString>

#include <memory>

namespace vorela {
class AppObservability;
}

namespace vorela::voices {

// Each operation sends exactly one event; none fails. Any thread.
class VoiceCatalogObservability
{
public:
    virtual ~VoiceCatalogObservability() = default;
    virtual void recordRefreshRequested() = 0;
    virtual void recordRefreshSkipped(const QString& reason) = 0;
    virtual void recordRefreshSucceeded(bool changed, qint64 changedScopes, qint64 voiceCountDelta,
                                        qint64 durationMs) = 0;
    virtual void recordRefreshFailed(const QString& errorType, qint64 durationMs) = 0;
};

class AppVoiceCatalogObservabilityService final : public VoiceCatalogObservability
{
public:
    explicit AppVoiceCatalogObservabilityService(std::shared_ptr<AppObservability> observability)
        : m_observability(std::move(observability))
    {
    }

    void recordRefreshRequested() override;
    void recordRefreshSkipped(const QString& reason) override;
    void recordRefreshSucceeded(bool changed, qint64 changedScopes, qint64 voiceCountDelta, qint64 durationMs) override;
    void recordRefreshFailed(const QString& errorType, qint64 durationMs) override;

private:
    std::shared_ptr<AppObservability> m_observability;
};

} // namespace vorela::voices
