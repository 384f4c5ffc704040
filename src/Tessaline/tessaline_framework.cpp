#include "Tessaline/tessaline_framework.h"

#include "Tessaline/framework_log.h"
#include "Tessaline/tts.h"

namespace Tessaline {

TessalineFramework::TessalineFramework(QString mlDecryptionKey,
                                       std::shared_ptr<TessalineTelemetryReporter> telemetryReporter,
                                       NetworkMonitor& networkMonitor, std::shared_ptr<Configuration> configuration,
                                       const fdn::UserDefaults& defaults, std::shared_ptr<LocalPhonemizer> phonemizer)
    : m_modelStorage(ModelStorageSettings::resolved(defaults))
    , m_telemetryReporter(std::move(telemetryReporter))
    , m_configuration(std::move(configuration))
{
    m_configuration->setSynthesisStrategy(SynthesisStrategy::automatic);
    const std::weak_ptr<TessalineTelemetryReporter> reporter = m_telemetryReporter;
    // Whatever an interrupted run was downloading or installing is incomplete: start afresh.
    MLModelDownloadOperation::removeStaleStaging();
    m_downloader = std::make_unique<MLModelDownloader>(std::move(mlDecryptionKey), networkMonitor);
    m_voiceProvider = std::make_shared<DownloadingVoiceProvider>(*m_downloader, reporter);
    if (!phonemizer)
        phonemizer = std::make_shared<LocalPhonemizer>();
    logDebug(QStringLiteral("Tessaline service instantiated."));
    m_speechProvider = std::make_shared<SpeechProvider>(
        std::make_shared<TTS>(phonemizer, m_voiceProvider, reporter, m_configuration));
}

// The speech provider goes first: its engine uses the voice provider, which uses the downloader.
TessalineFramework::~TessalineFramework()
{
    m_speechProvider.reset();
    m_voiceProvider.reset();
    m_downloader.reset();
}

} // namespace Tessaline
