// The entry to the on-device voices: made once by the application with the model decryption key
// and its telemetry reporter, it builds the downloader, the voice provider, the phonemizer and the
// synthesis engine, and hands out the voice provider and the speech provider.
#pragma once

#include "Tessaline/configuration.h"
#include "Tessaline/downloading_voice_provider.h"
#include "Tessaline/local_phonemizer.h"
#include "Tessaline/model_downloader.h"
#include "Tessaline/tessaline_network_monitor.h"
#include "Tessaline/speech_provider.h"

#include "Foundation/user_defaults.h"

#include <memory>

namespace Tessaline {

class TessalineFramework
{
public:
    // Never fails and does not check the key: a wrong key first shows as a decryption failure
    // of a download. The reporter is held here strongly and weakly everywhere else. The voice
    // provider handles its updates on the creating thread, which runs the event loop. The model
    // storage settings are read afresh from `defaults` and the build configuration. Facades made
    // with one configuration share it.
    TessalineFramework(QString mlDecryptionKey, std::shared_ptr<TessalineTelemetryReporter> telemetryReporter,
                       NetworkMonitor& networkMonitor, std::shared_ptr<Configuration> configuration,
                       const fdn::UserDefaults& defaults, std::shared_ptr<LocalPhonemizer> phonemizer = nullptr);
    ~TessalineFramework();
    TessalineFramework(const TessalineFramework&) = delete;
    TessalineFramework& operator=(const TessalineFramework&) = delete;

    DownloadingVoiceProvider& voiceProvider() const { return *m_voiceProvider; }
    SpeechProvider& speechProvider() const { return *m_speechProvider; }

    // Replacing the reporter does not reach the components, which keep the one given at creation.
    const std::shared_ptr<TessalineTelemetryReporter>& telemetryReporter() const { return m_telemetryReporter; }
    void setTelemetryReporter(std::shared_ptr<TessalineTelemetryReporter> reporter)
    {
        m_telemetryReporter = std::move(reporter);
    }
    Configuration& configuration() const { return *m_configuration; }
    // Where catalogue entries are downloaded from (`MLModelSource::name`).
    const ModelStorageSettings& modelStorage() const { return m_modelStorage; }

private:
    ModelStorageSettings m_modelStorage;
    std::shared_ptr<TessalineTelemetryReporter> m_telemetryReporter;
    std::shared_ptr<Configuration> m_configuration;
    std::unique_ptr<MLModelDownloader> m_downloader;
    std::shared_ptr<DownloadingVoiceProvider> m_voiceProvider;
    std::shared_ptr<SpeechProvider> m_speechProvider;
};

} // namespace Tessaline
