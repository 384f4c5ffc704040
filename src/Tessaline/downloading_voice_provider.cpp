#include "Tessaline/downloading_voice_provider.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/thread_pool.h"
#include "Tessaline/framework_log.h"
#include "Tessaline/vits_models.h"
#include "Tessaline/voice_model.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace Tessaline {

namespace {

bool exists(const MLModelSource& source)
{
    return QFileInfo::exists(source.localFilePath());
}

bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

ModelOperationResult operationResult(const FileStatus& status, const std::optional<ModelDownloadError>& failure)
{
    if (status.kind() == FileStatus::Kind::readyToPlay)
        return ModelOperationResult::success();
    return ModelOperationResult::failure(
        std::make_exception_ptr(failure.value_or(ModelDownloadError(ModelDownloadError::Reason::unknown))));
}

} // namespace

DownloadingVoiceProvider::DownloadingVoiceProvider(MLModelDownloader& downloader,
                                                   std::weak_ptr<TessalineTelemetryReporter> reporter,
                                                   fdn::Clock& clock)
    : m_downloader(downloader)
    , m_reporter(std::move(reporter))
    , m_clock(clock)
    , m_context(std::make_unique<QObject>())
    , m_multicast([context = m_context.get()](std::function<void()> block) {
        QMetaObject::invokeMethod(context, std::move(block), Qt::QueuedConnection);
    })
{
    m_modelTypes = ModelTypes{&synthesizerType, &vocoderType};
    // Progress arrives on the network thread: keep the latest, hand it to the main thread at most
    // once per interval. Results go to the main thread unthrottled.
    m_subscriptions.push_back(
        m_downloader.progressSubject().subscribe([this](const MLModelDownloader::ProgressUpdate& update) {
            {
                std::lock_guard guard(m_lock);
                m_latestProgress = update;
            }
            QMetaObject::invokeMethod(
                m_context.get(), [this] { deliverThrottledProgress(); }, Qt::QueuedConnection);
        }));
    m_subscriptions.push_back(m_downloader.resultSubject().sink(
        m_context.get(), [this](const MLModelDownloader::ResultUpdate& update) { handleResultUpdate(update); }));
}

DownloadingVoiceProvider::~DownloadingVoiceProvider()
{
    m_subscriptions.clear();
    m_progressTimer.cancel();
}

double DownloadingVoiceProvider::now() const
{
    return double(m_clock.wallNow().toMSecsSinceEpoch()) / 1000.0;
}

FileStatus DownloadingVoiceProvider::fileStatus(const Voice& voice)
{
    return combined(
        {m_downloader.status(voice.primarySynthesizer().source), m_downloader.status(voice.primaryVocoder().source)});
}

DownloadingVoiceProvider::StatusPublisher DownloadingVoiceProvider::fileStatusPublisher(const Voice& voice)
{
    const FileStatus current = fileStatus(voice);
    std::lock_guard guard(m_lock);
    const auto same = std::find_if(m_observedVoices.begin(), m_observedVoices.end(),
                                   [&](const Voice& v) { return v.identifier() == voice.identifier(); });
    if (same != m_observedVoices.end())
        m_observedVoices.erase(same);
    m_observedVoices.push_back(voice);
    auto& subject = m_fileStatusSubjects[voice.identifier()];
    if (!subject)
        subject = std::make_shared<fdn::Subject<FileStatus>>();
    return StatusPublisher(current, subject);
}

void DownloadingVoiceProvider::addObserver(const std::shared_ptr<VoiceProviderObserver>& observer)
{
    std::lock_guard guard(m_observerLock);
    m_multicast.add(observer);
}

void DownloadingVoiceProvider::removeObserver(const std::shared_ptr<VoiceProviderObserver>& observer)
{
    std::lock_guard guard(m_observerLock);
    m_multicast.remove(observer);
}

void DownloadingVoiceProvider::invokeObservers(const FileStatus& status, const Voice& voice)
{
    {
        std::lock_guard guard(m_observerLock);
        m_multicast.invoke([this, status, voice](VoiceProviderObserver& observer) {
            observer.voiceProviderDidUpdate(*this, status, voice);
        });
    }
    // The per-voice streams are fed the same way, on the main thread.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, status, id = voice.identifier()] {
        std::shared_ptr<fdn::Subject<FileStatus>> subject;
        {
            std::lock_guard guard(m_lock);
            subject = m_fileStatusSubjects.value(id);
        }
        if (subject)
            subject->send(status);
        },
        Qt::QueuedConnection);
}

void DownloadingVoiceProvider::deliverThrottledProgress()
{
    if (m_progressScheduled)
        return;
    fdn::Clock& clock = m_clock;
    const auto current = clock.uptimeNow();
    if (!m_lastProgressDelivery || current - *m_lastProgressDelivery >= progressInterval) {
        std::optional<MLModelDownloader::ProgressUpdate> update;
        {
            std::lock_guard guard(m_lock);
            update = std::exchange(m_latestProgress, std::nullopt);
        }
        if (!update)
            return;
        m_lastProgressDelivery = current;
        handleProgressUpdate(*update);
        return;
    }
    m_progressScheduled = true;
    m_progressTimer = clock.after(progressInterval - (current - *m_lastProgressDelivery), [this] {
        m_progressScheduled = false;
        deliverThrottledProgress();
    });
}

void DownloadingVoiceProvider::handleProgressUpdate(const MLModelDownloader::ProgressUpdate& update)
{
    {
        std::lock_guard guard(m_lock);
        m_modelStatuses[keyOf(update.model)] = FileStatus::downloading(update.progress);
    }
    publishStatusesOfObservedVoices(update.model);
}

void DownloadingVoiceProvider::handleResultUpdate(const MLModelDownloader::ResultUpdate& update)
{
    {
        std::lock_guard guard(m_lock);
        m_modelStatuses[keyOf(update.model)] = update.result;
    }
    recordDownloadResult(update.model, update.result, update.failure);
    publishStatusesOfObservedVoices(update.model);
}

void DownloadingVoiceProvider::publishStatusesOfObservedVoices(const MLModelSource& model)
{
    const Key key = keyOf(model);
    std::vector<std::pair<Voice, FileStatus>> affected;
    {
        std::lock_guard guard(m_lock);
        auto statusOf = [&](const Key& k) {
            const auto it = m_modelStatuses.find(k);
            return it == m_modelStatuses.end() ? FileStatus::unknown() : it->second;
        };
        for (const auto& voice : m_observedVoices) {
            const Key synthesizer = keyOf(voice.primarySynthesizer().source);
            const Key vocoder = keyOf(voice.primaryVocoder().source);
            if (synthesizer.hash != key.hash && vocoder.hash != key.hash)
                continue;
            affected.emplace_back(voice, combined({statusOf(synthesizer), statusOf(vocoder)}));
        }
    }
    const Voice* ready = nullptr;
    for (const auto& [voice, status] : affected) {
        invokeObservers(status, voice);
        if (!ready && status.kind() == FileStatus::Kind::readyToPlay)
            ready = &voice;
    }
    if (ready)
        warmUp(*ready);
}

void DownloadingVoiceProvider::setModelTypesForTesting(ModelTypes types)
{
    std::lock_guard guard(m_lock);
    m_modelTypes = std::move(types);
}

// Loading a pair once compiles its models before their first real use; the loads are dropped.
void DownloadingVoiceProvider::warmUp(const Voice& voice)
{
    const SynthesizerModel synthesizer = voice.lastDownloadedSynthesizer().value_or(voice.primarySynthesizer());
    const VocoderModel vocoder = voice.lastDownloadedVocoder().value_or(voice.primaryVocoder());
    ModelTypes types;
    {
        std::lock_guard guard(m_lock);
        if (!m_warmedModelPairs.insert({keyOf(synthesizer.source), keyOf(vocoder.source)}).second)
            return;
        types = m_modelTypes;
    }
    auto work = [synthesizer, vocoder, types, reporter = m_reporter] {
        logDebug(QStringLiteral("TTS: Pre-compiling the models for %1 + %2")
                     .arg(rawValue(synthesizer.engine), rawValue(vocoder.engine)));
        VoiceModel model(synthesizer.source, vocoder.source, types.first(synthesizer.engine),
                         types.second(vocoder.engine), reporter);
        model.initializeSynthesizer();
        model.initializeVocoder();
    };
    fdn::startInThreadPool(std::move(work));
}

void DownloadingVoiceProvider::downloadFiles(const Voice& voice, const std::set<ModelRole>& updatingRoles)
{
    const auto kind = fileStatus(voice).kind();
    if (kind != FileStatus::Kind::toBeDownloaded && kind != FileStatus::Kind::failedToLoad
        && kind != FileStatus::Kind::failedToDecrypt)
        return;
    invokeObservers(FileStatus::downloading(0.01), voice);
    const double startTime = now();
    const auto& synthesizer = voice.primarySynthesizer().source;
    const auto& vocoder = voice.primaryVocoder().source;
    prepareDownload(synthesizer, voice, ModelRole::synthesizer, updatingRoles.count(ModelRole::synthesizer) > 0,
                    startTime);
    prepareDownload(vocoder, voice, ModelRole::vocoder, updatingRoles.count(ModelRole::vocoder) > 0, startTime);
    for (const auto* source : {&synthesizer, &vocoder}) {
        switch (m_downloader.status(*source).kind()) {
        case FileStatus::Kind::toBeDownloaded:
        case FileStatus::Kind::failedToLoad:
        case FileStatus::Kind::failedToDecrypt:
            m_downloader.download(*source);
            break;
        case FileStatus::Kind::readyToPlay:
            m_downloader.resultSubject().send({*source, FileStatus::readyToPlay(), std::nullopt});
            break;
        case FileStatus::Kind::downloading:
        case FileStatus::Kind::unknown:
            break;
        }
    }
}

void DownloadingVoiceProvider::prepareDownload(const MLModelSource& source, const Voice& voice, ModelRole role,
                                               bool isUpdate, double startTime)
{
    if (exists(source))
        return;
    const Key key = keyOf(source);
    {
        std::lock_guard guard(m_lock);
        m_downloadStartTimes[key] = startTime;
        m_awaitingDownloadCompletion[key][voice.identifier()] = role;
        if (isUpdate)
            m_pendingModelUpdates.insert(key);
    }
    if (auto reporter = m_reporter.lock()) {
        reporter->tessalineDidStartModelDownload(voice.identifier(), source, role);
        if (isUpdate)
            reporter->tessalineDidStartModelUpdate(voice.identifier(), source, role);
    }
}

void DownloadingVoiceProvider::recordDownloadResult(const MLModelSource& source, const FileStatus& result,
                                                    const std::optional<ModelDownloadError>& failure)
{
    const Key key = keyOf(source);
    std::map<QString, ModelRole> waiting;
    {
        std::lock_guard guard(m_lock);
        if (auto node = m_awaitingDownloadCompletion.extract(key))
            waiting = std::move(node.mapped());
    }
    auto reporter = m_reporter.lock();
    if (!reporter)
        return;
    double duration = 0;
    bool wasUpdate = false;
    {
        std::lock_guard guard(m_lock);
        if (auto node = m_downloadStartTimes.extract(key))
            duration = now() - node.mapped();
        wasUpdate = m_pendingModelUpdates.erase(key) > 0;
    }
    const bool ready = result.kind() == FileStatus::Kind::readyToPlay;
    const auto error = ready
        ? std::nullopt
        : std::optional<ModelDownloadError>(failure.value_or(ModelDownloadError(ModelDownloadError::Reason::unknown)));
    completePendingRepair(source, error);
    const auto reported = operationResult(result, failure);
    for (const auto& [voiceId, role] : waiting) {
        reporter->tessalineDidFinishModelDownload(voiceId, source, role, reported, duration);
        if (wasUpdate)
            reporter->tessalineDidFinishModelUpdate(voiceId, source, role, reported, duration);
    }
}

void DownloadingVoiceProvider::markPendingRepair(const Voice& voice)
{
    std::lock_guard guard(m_lock);
    m_pendingRepairs[keyOf(voice.primarySynthesizer().source)] = voice.identifier();
    m_pendingRepairs[keyOf(voice.primaryVocoder().source)] = voice.identifier();
}

void DownloadingVoiceProvider::completePendingRepair(const MLModelSource& source,
                                                     const std::optional<ModelDownloadError>& error)
{
    QString voiceId;
    bool stillWaiting = false;
    {
        std::lock_guard guard(m_lock);
        auto node = m_pendingRepairs.extract(keyOf(source));
        if (!node)
            return;
        voiceId = node.mapped();
        if (error) {
            std::erase_if(m_pendingRepairs, [&](const auto& entry) { return entry.second == voiceId; });
        } else {
            stillWaiting = std::any_of(m_pendingRepairs.begin(), m_pendingRepairs.end(),
                                       [&](const auto& entry) { return entry.second == voiceId; });
        }
    }
    if (stillWaiting)
        return;
    if (auto reporter = m_reporter.lock()) {
        reporter->tessalineDidFinishModelRepair(voiceId,
                                                error ? ModelOperationResult::failure(std::make_exception_ptr(*error))
                                                      : ModelOperationResult::success());
    }
}

void DownloadingVoiceProvider::abortDownloadingFiles(const Voice& voice)
{
    m_downloader.cancelDownloads(voice.primarySynthesizer().source);
    m_downloader.cancelDownloads(voice.primaryVocoder().source);
    invokeObservers(FileStatus::toBeDownloaded(), voice);
}

bool DownloadingVoiceProvider::removeFiles(const Voice& voice)
{
    const QString synthesizer = voice.primarySynthesizer().source.localFilePath();
    const QString vocoder = voice.primaryVocoder().source.localFilePath();
    removeEntry(synthesizer);
    removeEntry(vocoder);
    invokeObservers(FileStatus::toBeDownloaded(), voice);
    return !QFileInfo::exists(synthesizer) && !QFileInfo::exists(vocoder);
}

void DownloadingVoiceProvider::removeAllFiles()
{
    const QDir folder(modelsFolder());
    if (!folder.exists())
        return;
    const auto entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const auto& entry : entries) {
        if (!removeEntry(entry.filePath()))
            return;
    }
    std::vector<std::shared_ptr<fdn::Subject<FileStatus>>> subjects;
    {
        std::lock_guard guard(m_lock);
        for (const auto& subject : m_fileStatusSubjects)
            subjects.push_back(subject);
    }
    for (const auto& subject : subjects)
        subject->send(FileStatus::toBeDownloaded());
}

} // namespace Tessaline
