#include "Startup/dictation_cleanup_integration.h"

#include "Database/Cleanup/dictation_audio_cleanup_service.h"

namespace vorela {

DictationCleanupIntegration::DictationCleanupIntegration(std::shared_ptr<DictationAudioCleanupService> cleanupService)
    : m_cleanupService(std::move(cleanupService))
{
}

DictationCleanupIntegration::~DictationCleanupIntegration() = default;

QCoro::Task<void> DictationCleanupIntegration::onDelayedInit()
{
    m_cleanupService->start();
    co_return;
}

void DictationCleanupIntegration::willTerminate()
{
    m_cleanupService->stop();
}

} // namespace vorela
