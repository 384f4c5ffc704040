#include "Dictation/Recognition/OnDeviceSTT/offline_stt_session_provider.h"

#include "Dictation/Recognition/OnDeviceSTT/padding_stt_session.h"
#include "Dictation/Recognition/OnDeviceSTT/pocket_sphinx_stt_session.h"

#include <exception>

namespace vorela {
namespace {

class NeverLoadedParakeetModels final : public ParakeetModelManaging
{
public:
    QCoro::Task<bool> hasLoadedRecognizer() override { co_return false; }
    QCoro::Task<void> ensureLoaded() override
    {
        throw STTError::modelLoadFailed(SessionErrorValue(QStringLiteral("bundledModelMissing")));
        co_return;
    }
    std::shared_ptr<STTSession> makeSession(QStringList) override { return {}; }
};

QString ensureFailedLine(const STTError& error)
{
    return QStringLiteral("Ensuring the loaded Parakeet models failed: ") + error.textForm();
}

} // namespace

std::shared_ptr<ParakeetModelManaging> parakeetModelsNeverLoaded()
{
    return std::make_shared<NeverLoadedParakeetModels>();
}

QString strategyName(OfflineSTTStrategy strategy)
{
    switch (strategy) {
    case OfflineSTTStrategy::parakeet:
        return QStringLiteral("parakeet");
    case OfflineSTTStrategy::systemRecognizer:
        return QStringLiteral("systemRecognizer");
    }
    return {};
}

OfflineSTTSessionProvider::OfflineSTTSessionProvider(
    std::shared_ptr<ParakeetModelManaging> parakeet,
    std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> recognizer)
    : m_parakeet(std::move(parakeet))
    , m_recognizer(std::move(recognizer))
{
}

std::shared_ptr<STTSession> OfflineSTTSessionProvider::systemRecognizerSession(const QStringList& languageCodes) const
{
    std::optional<QString> code;
    if (!languageCodes.isEmpty())
        code = languageCodes.front();
    auto session = std::make_shared<PocketSphinxSTTSession>(m_recognizer, code);
    session->setLiveSilence(padSeconds);
    session->shareLiveGain(m_liveGain);
    return std::make_shared<PaddingSTTSession>(std::move(session), padSeconds);
}

QCoro::Task<std::shared_ptr<STTSession>> OfflineSTTSessionProvider::makeSession(OfflineSTTStrategy strategy,
                                                                                QStringList languageCodes)
{
    if (strategy == OfflineSTTStrategy::systemRecognizer)
        co_return systemRecognizerSession(languageCodes);
    auto parakeet = m_parakeet;
    const bool loaded = co_await parakeet->hasLoadedRecognizer();
    if (!loaded) {
        m_logger.info(
            QStringLiteral("On-device Parakeet engine not warmed yet; this session falls back to PocketSphinx"));
        co_return std::shared_ptr<STTSession>();
    }
    std::optional<STTError> failure;
    try {
        co_await parakeet->ensureLoaded();
    } catch (const STTError& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = STTError::modelLoadFailed(SessionErrorValue(QString::fromUtf8(error.what())));
    }
    if (failure) {
        m_logger.error(ensureFailedLine(*failure));
        co_return std::shared_ptr<STTSession>();
    }
    auto session = parakeet->makeSession(languageCodes);
    if (!session)
        co_return std::shared_ptr<STTSession>();
    co_return std::make_shared<PaddingSTTSession>(std::move(session), padSeconds);
}

QCoro::Task<std::shared_ptr<STTSession>> OfflineSTTSessionProvider::makePreferredSession(QStringList languageCodes)
{
    auto session = co_await makeSession(OfflineSTTStrategy::parakeet, languageCodes);
    if (session) {
        m_logger.info(QStringLiteral("Offline STT: Vorela On Device (parakeet v3)"));
        co_return session;
    }
    m_logger.info(QStringLiteral("Offline STT: parakeet v3 unavailable, falling back to PocketSphinx"));
    co_return systemRecognizerSession(languageCodes);
}

QCoro::Task<std::shared_ptr<STTSession>> OfflineSTTSessionProvider::forStrategy(OfflineSTTStrategy strategy,
                                                                                QStringList languageCodes)
{
    auto session = co_await makeSession(strategy, languageCodes);
    if (session) {
        m_logger.info(QStringLiteral("Offline STT (explicit): ") + strategyName(strategy));
        co_return session;
    }
    m_logger.warning(QStringLiteral("Strategy ") + strategyName(strategy)
                     + QStringLiteral(" unavailable, falling back"));
    co_return co_await makePreferredSession(languageCodes);
}

} // namespace vorela
