#include "Dictation/Recognition/ParakeetSTT/parakeet_models_adapter.h"

#include "Dictation/Recognition/ParakeetSTT/parakeet_stt_session.h"

namespace vorela {
namespace {

class ParakeetModels final : public ParakeetModelManaging
{
public:
    explicit ParakeetModels(std::shared_ptr<ParakeetModelManager> manager) : m_manager(std::move(manager)) {}

    QCoro::Task<bool> hasLoadedRecognizer() override { co_return m_manager->isLoaded(); }
    QCoro::Task<void> ensureLoaded() override
    {
        auto manager = m_manager;
        co_await manager->ensureLoaded();
    }
    std::shared_ptr<STTSession> makeSession(QStringList languageCodes) override
    {
        return std::make_shared<ParakeetSTTSession>(m_manager, std::move(languageCodes));
    }

private:
    const std::shared_ptr<ParakeetModelManager> m_manager;
};

} // namespace

std::shared_ptr<ParakeetModelManaging> parakeetModelsOf(std::shared_ptr<ParakeetModelManager> manager)
{
    return std::make_shared<ParakeetModels>(std::move(manager));
}

} // namespace vorela
