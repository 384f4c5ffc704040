// The voice provider that keeps the model files of voices: status of a voice's two primary files,
// downloads through the model downloader, aborts, removal, repairs and update bookkeeping, and
// the statuses told to observers and per-voice publishers.
#pragma once

#include "Tessaline/configuration.h"
#include "Tessaline/model_interfaces.h"
#include "Tessaline/model_downloader.h"
#include "Tessaline/tessaline_network_monitor.h"
#include "Tessaline/voice_provider.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QHash>
#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace Tessaline {

class VoiceProviderObserver
{
public:
    virtual ~VoiceProviderObserver() = default;
    virtual void voiceProviderDidUpdate(VoiceProvider& provider, const FileStatus& status, const Voice& voice) = 0;
};

class DownloadingVoiceProvider : public VoiceProvider
{
public:
    // A voice's status when asked for, then every later status published for it.
    class StatusPublisher
    {
    public:
        StatusPublisher(FileStatus first, std::shared_ptr<fdn::Subject<FileStatus>> later)
            : m_first(first)
            , m_later(std::move(later))
        {
        }
        [[nodiscard]] fdn::Subscription subscribe(std::function<void(const FileStatus&)> receive) const
        {
            receive(m_first);
            return m_later->subscribe(std::move(receive));
        }

    private:
        FileStatus m_first;
        std::shared_ptr<fdn::Subject<FileStatus>> m_later;
    };

    static constexpr std::chrono::milliseconds progressInterval{1000};

    // The classes that load each engine's model; tests replace them.
    using ModelTypes =
        std::pair<std::function<SynthesizerType(SynthesizerEngine)>, std::function<VocoderType(VocoderEngine)>>;
    void setModelTypesForTesting(ModelTypes types);

    // Created on the main thread: observers, results and throttled progress are handled there.
    // `clock` times downloads and paces progress.
    DownloadingVoiceProvider(MLModelDownloader& downloader, std::weak_ptr<TessalineTelemetryReporter> reporter,
                             fdn::Clock& clock = fdn::defaultClock());
    ~DownloadingVoiceProvider() override;

    FileStatus fileStatus(const Voice& voice) override;
    StatusPublisher fileStatusPublisher(const Voice& voice);
    void addObserver(const std::shared_ptr<VoiceProviderObserver>& observer);
    void removeObserver(const std::shared_ptr<VoiceProviderObserver>& observer);
    double sampleProgress(const Voice&) const { return 0.0; }
    void playSample(const Voice&) {}
    void abortPlayingSample() {}

    void downloadFiles(const Voice& voice, const std::set<ModelRole>& updatingRoles) override;
    void abortDownloadingFiles(const Voice& voice);
    bool removeFiles(const Voice& voice) override;
    void removeAllFiles();
    void markPendingRepair(const Voice& voice) override;

private:
    struct Key
    {
        QString hash;
        friend bool operator<(const Key& a, const Key& b) { return a.hash < b.hash; }
    };
    static Key keyOf(const MLModelSource& source) { return {source.contentHash()}; }

    void handleProgressUpdate(const MLModelDownloader::ProgressUpdate& update);
    void handleResultUpdate(const MLModelDownloader::ResultUpdate& update);
    void deliverThrottledProgress();
    void publishStatusesOfObservedVoices(const MLModelSource& model);
    void invokeObservers(const FileStatus& status, const Voice& voice);
    void prepareDownload(const MLModelSource& source, const Voice& voice, ModelRole role, bool isUpdate,
                         double startTime);
    void recordDownloadResult(const MLModelSource& source, const FileStatus& result,
                              const std::optional<ModelDownloadError>& failure);
    void completePendingRepair(const MLModelSource& source, const std::optional<ModelDownloadError>& error);
    double now() const;
    void warmUp(const Voice& voice);

    MLModelDownloader& m_downloader;
    std::weak_ptr<TessalineTelemetryReporter> m_reporter;
    fdn::Clock& m_clock;
    std::unique_ptr<QObject> m_context;

    std::mutex m_observerLock;
    MulticastDelegate<VoiceProviderObserver> m_multicast;

    std::mutex m_lock; // guards every collection below
    std::map<Key, FileStatus> m_modelStatuses;
    std::map<Key, double> m_downloadStartTimes;
    std::set<Key> m_pendingModelUpdates;
    std::map<Key, QString> m_pendingRepairs;
    std::map<Key, std::map<QString, ModelRole>> m_awaitingDownloadCompletion;
    QHash<QString, std::shared_ptr<fdn::Subject<FileStatus>>> m_fileStatusSubjects;
    std::vector<Voice> m_observedVoices;
    std::set<std::pair<Key, Key>> m_warmedModelPairs;
    ModelTypes m_modelTypes;

    // Progress throttle, touched on the main thread only (besides the latest value).
    std::optional<MLModelDownloader::ProgressUpdate> m_latestProgress;
    std::optional<fdn::UptimeInstant> m_lastProgressDelivery;
    bool m_progressScheduled = false;
    fdn::TaskHandle<void> m_progressTimer;

    std::vector<fdn::Subscription> m_subscriptions;
};

} // namespace Tessaline
