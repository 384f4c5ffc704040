#pragma once

// The daily clean-up of old dictation audio, from the delayed start to termination, whoever is
// signed in.

#include "Startup/app_integration.h"

#include <memory>

namespace vorela {

class DictationAudioCleanupService;

// Main thread.
class DictationCleanupIntegration final : public AppIntegration
{
public:
    explicit DictationCleanupIntegration(std::shared_ptr<DictationAudioCleanupService> cleanupService);
    ~DictationCleanupIntegration() override;

    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

    const DictationAudioCleanupService& cleanupService() const { return *m_cleanupService; }

private:
    std::shared_ptr<DictationAudioCleanupService> m_cleanupService;
};

} // namespace vorela
