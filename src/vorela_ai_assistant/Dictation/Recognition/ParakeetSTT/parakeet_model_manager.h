#pragma once
// The process's Parakeet recognizer: loaded once in the background from the model folder when
// the user's engine is the on-device one, then shared by every Parakeet session and never
// unloaded. Its state is behind one mutex rather than an executor: every step is short and never
// waits, and transcriptions run on worker threads, several at a time.

#include "Dictation/Recognition/ParakeetSTT/parakeet_recognizer.h"

#include "DictationFlow/dictation_setting_value_types.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Settings/setting.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela {

// What a Parakeet session needs of the manager. Both throw STTError only.
class ParakeetTranscribing
{
public:
    virtual ~ParakeetTranscribing() = default;
    // Succeeds when a recognizer is loaded.
    virtual QCoro::Task<void> ensureLoaded() = 0;
    // One channel of 16 kHz samples and a language hint (a code of the recognition table).
    virtual QCoro::Task<ParakeetTranscription> transcribe(std::vector<float> samples,
                                                          std::optional<QString> language) = 0;
};

class ParakeetModelManager final : public ParakeetTranscribing
{
public:
    using ModelFolder = std::function<std::optional<QString>()>;
    // Loads the folder's models; throws ParakeetModelLoaderError.
    using Loader = std::function<std::shared_ptr<const ParakeetRecognizing>(const QString& folder)>;

    // `modelFolder` answers where the models are, if anywhere (by default the resource bundle's
    // model folder).
    explicit ParakeetModelManager(
        ModelFolder modelFolder = defaultModelFolder(), Loader loader = defaultLoader(),
        fdn::Logger logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.ParakeetModelManager")));
    // Waits for a load under way.
    ~ParakeetModelManager() override;
    static ModelFolder defaultModelFolder();
    static Loader defaultLoader();

    // Whether a recognizer is loaded; from any thread.
    bool isLoaded() const;

    // With the on-device engine and an existing model folder, starts loading in the background
    // unless a recognizer is loaded or a load is under way; otherwise does nothing.
    void loadIfChosen(DictationFlow::DictationEngine engine);
    // loadIfChosen with the setting's value now and after each change, until cancelled.
    fdn::TaskHandle<void> followEngineSetting(const SettingPtr<DictationFlow::DictationEngine>& engine);
    // Waits for the load under way, if any.
    QCoro::Task<void> initialization() const;

    QCoro::Task<void> ensureLoaded() override;
    QCoro::Task<ParakeetTranscription> transcribe(std::vector<float> samples, std::optional<QString> language) override;

    // Longer transcriptions log their length and time.
    static constexpr std::size_t timedSampleCount = 240000;

private:
    std::shared_ptr<const ParakeetRecognizing> recognizer() const;

    const ModelFolder m_modelFolder;
    const Loader m_loader;
    const fdn::Logger m_logger;
    mutable std::mutex m_mutex;
    std::shared_ptr<const ParakeetRecognizing> m_recognizer;
    // The load under way: resolved when it ends, either way.
    std::optional<fdn::OneShot<bool>> m_initializeTask;
    // Why the last load failed, for the error of a start without a recognizer.
    std::optional<ParakeetModelLoaderError> m_lastLoadError;
};

} // namespace vorela
