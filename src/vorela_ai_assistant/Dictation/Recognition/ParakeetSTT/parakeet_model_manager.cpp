#include "Dictation/Recognition/ParakeetSTT/parakeet_model_manager.h"

#include "Foundation/thread_pool_task.h"

#include "Foundation/clock.h"

#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Foundation/thread_pool.h"

#include <QFileInfo>

#include <chrono>

namespace vorela {

namespace {

QString timingLine(std::size_t samples, long long milliseconds)
{
    return QStringLiteral("Parakeet transcribed ") + QString::number(samples) + QStringLiteral(" samples (")
        + QString::number(samples / ParakeetRecognizer::sampleRate) + QStringLiteral(" s) in ")
        + QString::number(milliseconds) + QStringLiteral(" ms");
}

} // namespace

ParakeetModelManager::ParakeetModelManager(ModelFolder modelFolder, Loader loader, fdn::Logger logger)
    : m_modelFolder(std::move(modelFolder))
    , m_loader(std::move(loader))
    , m_logger(std::move(logger))
{
}

ParakeetModelManager::~ParakeetModelManager()
{
    std::optional<fdn::OneShot<bool>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending = m_initializeTask;
    }
    if (pending)
        pending->waitBlocking(fdn::Duration::max());
}

ParakeetModelManager::ModelFolder ParakeetModelManager::defaultModelFolder()
{
    return [] { return ParakeetModel::ParakeetModelResources::modelDirectory(); };
}

ParakeetModelManager::Loader ParakeetModelManager::defaultLoader()
{
    return [](const QString& folder) -> std::shared_ptr<const ParakeetRecognizing> {
        return ParakeetRecognizer::load(folder);
    };
}

bool ParakeetModelManager::isLoaded() const
{
    return recognizer() != nullptr;
}

std::shared_ptr<const ParakeetRecognizing> ParakeetModelManager::recognizer() const
{
    std::lock_guard lock(m_mutex);
    return m_recognizer;
}

void ParakeetModelManager::loadIfChosen(DictationFlow::DictationEngine engine)
{
    if (engine != DictationFlow::DictationEngine::parakeetMultilingual)
        return;
    fdn::OneShot<bool> done;
    {
        std::lock_guard lock(m_mutex);
        if (m_recognizer || m_initializeTask)
            return;
        m_initializeTask = done;
    }
    // The folder is looked up off the caller's thread too: it may be the first bundle look-up.
    const auto finish = [this, done](std::shared_ptr<const ParakeetRecognizing> loaded,
                                     std::optional<ParakeetModelLoaderError> failure) {
        {
            std::lock_guard lock(m_mutex);
            m_recognizer = std::move(loaded);
            m_lastLoadError = std::move(failure);
            m_initializeTask.reset();
        }
        done.resolve(true);
    };
    fdn::startInThreadPool([this, finish] {
        const std::optional<QString> folder = m_modelFolder();
        if (!folder || !QFileInfo(*folder).isDir()) {
            finish(nullptr, std::nullopt);
            return;
        }
        m_logger.info(QStringLiteral("Loading Parakeet models from ") + *folder);
        const auto started = std::chrono::steady_clock::now();
        try {
            auto loaded = m_loader(*folder);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                  - started);
            m_logger.info(QStringLiteral("Parakeet models loaded in ") + QString::number(ms.count())
                          + QStringLiteral(" ms"));
            finish(std::move(loaded), std::nullopt);
        } catch (const ParakeetModelLoaderError& e) {
            m_logger.error(QStringLiteral("Parakeet models failed to load: ") + QString::fromUtf8(e.what()));
            finish(nullptr, e);
        }
    });
}

fdn::TaskHandle<void> ParakeetModelManager::followEngineSetting(
    const SettingPtr<DictationFlow::DictationEngine>& engine)
{
    return engine->observe([this](const DictationFlow::DictationEngine& value) { loadIfChosen(value); });
}

QCoro::Task<void> ParakeetModelManager::initialization() const
{
    std::optional<fdn::OneShot<bool>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending = m_initializeTask;
    }
    if (pending)
        co_await pending->wait();
}

QCoro::Task<void> ParakeetModelManager::ensureLoaded()
{
    std::optional<ParakeetModelLoaderError> failure;
    {
        std::lock_guard lock(m_mutex);
        if (m_recognizer)
            co_return;
        failure = m_lastLoadError;
    }
    const ParakeetModelLoaderError cause = failure ? *failure : ParakeetModelLoaderError::bundledModelMissing();
    throw STTError::modelLoadFailed(SessionErrorValue(std::make_exception_ptr(cause)));
}

QCoro::Task<ParakeetTranscription> ParakeetModelManager::transcribe(std::vector<float> samples,
                                                                    std::optional<QString> language)
{
    const std::shared_ptr<const ParakeetRecognizing> loaded = recognizer();
    if (!loaded)
        throw STTError::sessionNotStarted();
    const std::size_t count = samples.size();
    const auto started = std::chrono::steady_clock::now();
    auto work = [loaded, samples = std::move(samples), language = std::move(language)] {
        try {
            return loaded->transcribe(samples, language);
        } catch (const ParakeetRecognitionError& e) {
            throw STTError::transcriptionFailed(SessionErrorValue(std::make_exception_ptr(e)));
        }
    };
    ParakeetTranscription result = co_await fdn::inBackground(std::move(work));
    if (count > timedSampleCount) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                              - started);
        m_logger.info(timingLine(count, ms.count()));
    }
    co_return result;
}

} // namespace vorela
