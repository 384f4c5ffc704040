// The client: the inbox callers hand messages to, the settings gate, the plug-in stages and the
// uploader with its retries. The queue it uploads from is in segment_queue_p.h; the readers of
// answers and kept files are in segment_analytics_p.h.

#include "OnlineServices/ProductAnalytics/segment_analytics.h"

#include "OnlineServices/ProductAnalytics/segment_analytics_p.h"
#include "OnlineServices/ProductAnalytics/segment_queue_p.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/http.h"
#include "Foundation/json.h"
#include "Foundation/log.h"
#include "Foundation/task.h"
#include "OnlineServices/ProductAnalytics/size_limited_network_access.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <deque>

namespace Platform {
namespace detail {
namespace {

const QString kIdentityFile = QStringLiteral("identity.json");
const QString kSettingsFile = QStringLiteral("settings.json");
const QString kQueueFile = QStringLiteral("queue.json");

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QUrl endpoint(QString host, const QString& path)
{
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return QUrl(host + path);
}

// Why a request failed, without its URL: the settings URL holds the write key.
QString failureText(const std::exception& error)
{
    if (const auto* http = dynamic_cast<const fdn::HttpError*>(&error)) {
        switch (http->kind()) {
        case fdn::HttpError::Kind::invalidRequest:
            return QStringLiteral("not an http(s) URL");
        case fdn::HttpError::Kind::timedOut:
            return QStringLiteral("timed out");
        case fdn::HttpError::Kind::network:
            return QStringLiteral("network error %1").arg(int(http->networkError()));
        }
    }
    return QString::fromUtf8(error.what());
}

struct UploadResult
{
    int status = 0;
    QByteArray retryAfter;
    bool cancelled = false;
    QString failure;
};

struct Batch
{
    QSet<QString> messageIds;
    fdn::HttpRequest request;
};

} // namespace

class SegmentCore final : public std::enable_shared_from_this<SegmentCore>
{
public:
    SegmentCore(SegmentConfiguration configuration, fdn::Executor& executor, fdn::Clock& clock)
        : configuration(std::move(configuration))
        , executor(executor)
        , clock(clock)
        , m_logger(QStringLiteral("com.vorela.ProductAnalytics"))
        , m_queue(this->configuration.limits.maxQueuedEvents,
                  this->configuration.storageDirectory.isEmpty() ? QString() : storagePath(kQueueFile), m_logger)
    {
        Identity identity;
        if (!this->configuration.storageDirectory.isEmpty()) {
            if (const auto stored = readObjectFile(storagePath(kIdentityFile)))
                identity = Identity::fromJson(*stored);
        }
        if (identity.anonymousId.isEmpty())
            identity.anonymousId = newIdentifier();
        m_identity = std::move(identity);
    }

    const SegmentConfiguration configuration;
    fdn::Executor& executor;
    fdn::Clock& clock;

    // --- any thread ---

    // Stamps the message with the identity in force now and leaves it in the inbox. The
    // executor takes the inbox in when an upload is due (enough messages, the interval, a flush),
    // so a message costs the caller no wake-up of the client's thread.
    void submit(SegmentEvent event, SegmentProperties properties = {})
    {
        bool wake = false;
        {
            std::lock_guard lock(m_identityMutex);
            wake = appendLocked(std::move(event), std::move(properties));
        }
        if (wake)
            postTakeIn();
    }

    // The identity change and its message enter the inbox under one lock, so no other thread's
    // message falls between them.
    void identify(std::optional<QString> userId, QJsonObject traits)
    {
        SegmentEvent event;
        event.type = SegmentEventType::identify;
        event.timestamp = clock.wallNow().toUTC();
        event.traits = traits;
        bool wake = false;
        {
            std::lock_guard lock(m_identityMutex);
            if (userId)
                m_identity.userId = *userId;
            m_identity.traits = std::move(traits);
            wake = appendLocked(std::move(event), {});
        }
        storeIdentity();
        if (wake)
            postTakeIn();
    }

    // True when the client's thread should take the inbox in now.
    bool appendLocked(SegmentEvent event, SegmentProperties properties)
    {
        event.anonymousId = m_identity.anonymousId;
        event.userId = m_identity.userId;
        m_inbox.push_back(Handed{std::move(event), std::move(properties)});
        if (m_inbox.size() > configuration.limits.maxQueuedEvents)
            m_inbox.pop_front();
        if (m_takeInPosted || m_inbox.size() < configuration.flushAt)
            return false;
        m_takeInPosted = true;
        return true;
    }

    void postTakeIn()
    {
        executor.post([core = shared_from_this()] {
            core->takeInbox();
            core->requestUpload(false);
        });
    }

    void reset()
    {
        {
            std::lock_guard lock(m_identityMutex);
            m_identity.userId.clear();
            m_identity.traits = QJsonObject();
            m_identity.anonymousId = newIdentifier();
        }
        storeIdentity();
        executor.post([core = shared_from_this()] {
            for (const auto& plugin : core->pluginList())
                plugin->reset();
        });
    }

    void flush(std::function<void()> completion)
    {
        executor.post([core = shared_from_this(), completion = std::move(completion)]() mutable {
            core->flushOnExecutor(std::move(completion));
        });
    }

    void add(std::shared_ptr<SegmentPlugin> plugin, std::weak_ptr<SegmentAnalytics> owner)
    {
        plugin->configure(std::move(owner));
        {
            std::lock_guard lock(m_pluginMutex);
            m_plugins.push_back(plugin);
        }
        executor.post([core = shared_from_this(), plugin] {
            if (core->m_settings)
                plugin->update(*core->m_settings);
        });
    }

    std::vector<std::shared_ptr<SegmentPlugin>> pluginList() const
    {
        std::lock_guard lock(m_pluginMutex);
        return m_plugins;
    }

    QString anonymousId() const
    {
        std::lock_guard lock(m_identityMutex);
        return m_identity.anonymousId;
    }

    QString userId() const
    {
        std::lock_guard lock(m_identityMutex);
        return m_identity.userId;
    }

    std::size_t queuedCount() const { return m_queue.count(); }

    // The life-cycle messages of this start, and the version and build remembered for the next.
    void recordLaunch()
    {
        const SegmentApplicationInfo& app = configuration.application;
        std::optional<QString> previousVersion;
        std::optional<QString> previousBuild;
        {
            std::lock_guard lock(m_identityMutex);
            previousVersion = m_identity.version;
            previousBuild = m_identity.build;
            m_identity.version = app.version;
            m_identity.build = app.build;
        }
        storeIdentity();
        if (!configuration.trackApplicationLifecycleEvents)
            return;
        if (!previousVersion && !previousBuild) {
            track(QStringLiteral("Application Installed"),
                  QJsonObject{{QStringLiteral("version"), app.version}, {QStringLiteral("build"), app.build}});
        } else if (previousVersion != app.version || previousBuild != app.build) {
            track(QStringLiteral("Application Updated"),
                  QJsonObject{{QStringLiteral("previous_version"), previousVersion.value_or(QString())},
                              {QStringLiteral("previous_build"), previousBuild.value_or(QString())},
                              {QStringLiteral("version"), app.version},
                              {QStringLiteral("build"), app.build}});
        }
        track(QStringLiteral("Application Opened"),
              QJsonObject{{QStringLiteral("from_background"), false},
                          {QStringLiteral("version"), app.version},
                          {QStringLiteral("build"), app.build}});
    }

    void track(const QString& name, QJsonObject properties)
    {
        SegmentEvent event = trackEvent(name);
        event.properties = std::move(properties);
        submit(std::move(event));
    }

    void track(const QString& name, SegmentProperties properties) { submit(trackEvent(name), std::move(properties)); }

    SegmentEvent trackEvent(const QString& name) const
    {
        SegmentEvent event;
        event.type = SegmentEventType::track;
        event.event = name;
        event.timestamp = clock.wallNow().toUTC();
        return event;
    }

    // --- executor ---

    void start()
    {
        m_startTask.replace(executor,
                            [core = shared_from_this()](std::stop_token stop) { return core->startUp(stop); });
    }

    // Lets everything handed over so far into the queue, writes it down and ends all work.
    void shutdown()
    {
        if (m_shutdown)
            return;
        m_shutdown = true;
        m_startTask.cancel();
        m_uploadTask.cancel();
        m_retryTask.cancel();
        m_periodicTask.cancel();
        takeInbox();
        if (!m_started) {
            if (!m_settings)
                applySettings(cachedSettings().value_or(defaultSettings()));
            m_started = true;
            releaseHeld();
        }
        for (const auto& plugin : pluginList())
            plugin->shutdown();
        completeWaiters(takeWaiting());
        m_queue.persist();
        m_network.reset();
    }

private:
    // Executor: the handed-over messages, in the order they were handed over.
    void takeInbox()
    {
        std::deque<Handed> taken;
        {
            std::lock_guard lock(m_identityMutex);
            taken.swap(m_inbox);
            m_takeInPosted = false;
        }
        for (Handed& handed : taken) {
            if (!handed.properties.empty())
                handed.event.properties = segmentJsonObject(handed.properties);
            receive(std::move(handed.event));
        }
    }

    void receive(SegmentEvent event)
    {
        event.messageId = newIdentifier();
        if (m_context.isEmpty())
            m_context = context();
        event.context = m_context;
        if (!m_started) {
            m_held.push_back(std::move(event));
            return;
        }
        process(std::move(event));
    }

    QJsonObject context() const
    {
        const SegmentApplicationInfo& app = configuration.application;
        QJsonObject context;
        context.insert(QStringLiteral("library"),
                       QJsonObject{{QStringLiteral("name"), QString::fromLatin1(SegmentAnalytics::libraryName)},
                                   {QStringLiteral("version"), QString::fromLatin1(SegmentAnalytics::libraryVersion)}});
        context.insert(QStringLiteral("app"),
                       QJsonObject{{QStringLiteral("name"), app.name},
                                   {QStringLiteral("version"), app.version},
                                   {QStringLiteral("build"), app.build},
                                   {QStringLiteral("namespace"), app.identifier}});
        context.insert(QStringLiteral("os"),
                       QJsonObject{{QStringLiteral("name"), app.osName}, {QStringLiteral("version"), app.osVersion}});
        return context;
    }

    // Before and enrichment plug-ins in turn, then the upload queue and every destination
    // plug-in, then the after plug-ins.
    void process(SegmentEvent event)
    {
        const std::vector<std::shared_ptr<SegmentPlugin>> plugins = pluginList();
        std::optional<SegmentEvent> current = std::move(event);
        for (const SegmentPluginType stage : {SegmentPluginType::before, SegmentPluginType::enrichment}) {
            for (const auto& plugin : plugins) {
                if (plugin->type() == stage && current)
                    current = plugin->execute(std::move(current));
            }
        }
        if (!current)
            return;
        enqueue(*current);
        for (const auto& plugin : plugins) {
            if (plugin->type() == SegmentPluginType::destination)
                plugin->execute(current);
        }
        for (const auto& plugin : plugins) {
            if (plugin->type() == SegmentPluginType::after && current)
                current = plugin->execute(std::move(current));
        }
    }

    void enqueue(const SegmentEvent& event)
    {
        QByteArray json = QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact);
        if (json.size() > configuration.limits.maxEventBytes) {
            m_logger.warning(QStringLiteral("Product analytics message '") + event.event
                             + QStringLiteral("' dropped: %1 bytes is over the service's limit").arg(json.size()));
            return;
        }
        m_queue.append(QueuedMessage{event.messageId, std::move(json)});
        if (m_queue.size() >= configuration.flushAt)
            requestUpload(false);
    }

    QCoro::Task<void> startUp(std::stop_token stop)
    {
        m_queue.load();
        const std::optional<QJsonObject> cached = cachedSettings();
        if (cached)
            applySettings(*cached);
        const std::optional<QJsonObject> fetched = co_await fetchSettings(stop);
        if (stop.stop_requested() || m_shutdown)
            co_return;
        if (fetched) {
            storeSettings(*fetched);
            applySettings(*fetched);
        } else if (!cached) {
            applySettings(defaultSettings());
        }
        openGate();
    }

    QCoro::Task<std::optional<QJsonObject>> fetchSettings(std::stop_token stop)
    {
        std::optional<QJsonObject> settings;
        fdn::HttpRequest request = settingsRequest();
        const std::shared_ptr<QNetworkAccessManager> network = networkManager();
        fdn::HttpClient http(network.get());
        try {
            const fdn::HttpResponse response = co_await http.send(std::move(request), stop);
            settings = parseSettings(response);
        } catch (const std::exception& error) {
            logSettingsFailure(failureText(error));
        }
        co_return settings;
    }

    fdn::HttpRequest settingsRequest() const
    {
        fdn::HttpRequest request;
        request.url = endpoint(configuration.cdnHost,
                               QStringLiteral("/v1/projects/") + configuration.writeKey + QStringLiteral("/settings"));
        request.method = "GET";
        request.headers = {{"Accept", "application/json"}};
        request.timeout = configuration.limits.requestTimeout;
        return request;
    }

    std::optional<QJsonObject> parseSettings(const fdn::HttpResponse& response) const
    {
        QString failure;
        std::optional<QJsonObject> settings = readSettingsAnswer(response, configuration.limits.maxResponseBytes,
                                                                 failure);
        if (!settings)
            logSettingsFailure(failure);
        return settings;
    }

    void logSettingsFailure(const QString& reason) const
    {
        m_logger.notice(QStringLiteral("Product analytics settings unavailable (") + reason
                        + QStringLiteral("); using the last known or default settings"));
    }

    QJsonObject defaultSettings() const
    {
        return QJsonObject{{QStringLiteral("integrations"),
                            QJsonObject{{QStringLiteral("Segment.io"),
                                         QJsonObject{{QStringLiteral("apiKey"), configuration.writeKey}}}}}};
    }

    std::optional<QJsonObject> cachedSettings() const
    {
        if (configuration.storageDirectory.isEmpty())
            return std::nullopt;
        return readObjectFile(storagePath(kSettingsFile));
    }

    void storeSettings(const QJsonObject& settings) const
    {
        if (!configuration.storageDirectory.isEmpty())
            writeFile(storagePath(kSettingsFile), QJsonDocument(settings).toJson(QJsonDocument::Compact));
    }

    void applySettings(const QJsonObject& settings)
    {
        m_settings = settings;
        for (const auto& plugin : pluginList())
            plugin->update(settings);
    }

    void openGate()
    {
        m_started = true;
        // Held messages were handed over before those still in the inbox.
        releaseHeld();
        takeInbox();
        auto periodic = [weak = weak_from_this(), interval = configuration.flushInterval,
                         timer = &clock](std::stop_token stop) -> QCoro::Task<void> {
            while (!stop.stop_requested()) {
                co_await timer->sleep(interval, stop);
                if (const auto core = weak.lock())
                    core->periodicFlush();
            }
        };
        m_periodicTask.replace(executor, std::move(periodic));
        if (!m_waiting.empty())
            requestUpload(true);
    }

    void releaseHeld()
    {
        std::deque<SegmentEvent> held = std::exchange(m_held, {});
        for (SegmentEvent& event : held)
            process(std::move(event));
    }

    void periodicFlush()
    {
        takeInbox();
        m_queue.persistIfChanged();
        requestUpload(false);
    }

    void flushOnExecutor(std::function<void()> completion)
    {
        if (m_shutdown) {
            if (completion)
                completion();
            return;
        }
        takeInbox();
        m_waiting.push_back(std::move(completion));
        for (const auto& plugin : pluginList())
            plugin->flush();
        requestUpload(true);
    }

    // An explicit request goes out at once; the others wait out a retry delay.
    void requestUpload(bool explicitly)
    {
        if (!m_started || m_shutdown || m_uploading)
            return;
        if (m_queue.empty() && m_waiting.empty())
            return;
        if (!explicitly && m_retryAt && clock.uptimeNow() < *m_retryAt)
            return;
        m_retryTask.cancel();
        m_retryAt.reset();
        m_uploading = true;
        m_uploadTask.replace(executor,
                             [core = shared_from_this()](std::stop_token stop) { return core->uploadPasses(stop); });
    }

    // Passes over the queue until no flush is waiting; each flush waits for the pass that
    // started after it.
    QCoro::Task<void> uploadPasses(std::stop_token stop)
    {
        do {
            std::vector<std::function<void()>> waiters = takeWaiting();
            co_await uploadQueue(stop);
            completeWaiters(std::move(waiters));
        } while (!stop.stop_requested() && !m_waiting.empty());
        m_uploading = false;
    }

    std::vector<std::function<void()>> takeWaiting()
    {
        std::vector<std::function<void()>> waiting;
        waiting.swap(m_waiting);
        return waiting;
    }

    static void completeWaiters(std::vector<std::function<void()>> waiters)
    {
        for (auto& waiter : waiters) {
            if (waiter)
                waiter();
        }
    }

    // Uploads batches until the queue is empty or an upload failed (a retry is then scheduled).
    QCoro::Task<void> uploadQueue(std::stop_token stop)
    {
        takeInbox();
        while (!m_queue.empty() && !stop.stop_requested()) {
            m_queue.persistIfChanged();
            Batch batch = nextBatch();
            const UploadResult result = co_await send(std::move(batch.request), stop);
            if (result.cancelled || stop.stop_requested())
                co_return;
            const bool goOn = settle(result, batch.messageIds);
            if (!goOn)
                co_return;
        }
    }

    QCoro::Task<UploadResult> send(fdn::HttpRequest request, std::stop_token stop)
    {
        UploadResult result;
        const std::shared_ptr<QNetworkAccessManager> network = networkManager();
        fdn::HttpClient http(network.get());
        try {
            const fdn::HttpResponse response = co_await http.send(std::move(request), stop);
            result.status = response.status;
            result.retryAfter = response.header("Retry-After");
        } catch (const fdn::CancellationError&) {
            result.cancelled = true;
        } catch (const std::exception& error) {
            result.failure = failureText(error);
        }
        co_return result;
    }

    // The oldest messages that fit in one request.
    Batch nextBatch() const
    {
        static const QByteArray prefix = "{\"batch\":[";
        QByteArray suffix = "],\"sentAt\":";
        fdn::appendJsonString(suffix, segmentTimestampText(clock.wallNow()));
        suffix += '}';

        Batch batch;
        QByteArray body = prefix;
        qsizetype size = prefix.size() + suffix.size();
        for (const QueuedMessage& message : m_queue.messages()) {
            const qsizetype added = message.json.size() + (batch.messageIds.empty() ? 0 : 1);
            if (!batch.messageIds.empty() && size + added > configuration.limits.maxBatchBytes)
                break;
            if (!batch.messageIds.empty())
                body += ',';
            body += message.json;
            size += added;
            batch.messageIds.insert(message.messageId);
        }
        body += suffix;

        batch.request.url = endpoint(configuration.apiHost, QStringLiteral("/v1/batch"));
        batch.request.method = "POST";
        batch.request.headers = {
            {"Content-Type", "application/json"},
            {"Authorization", "Basic " + (configuration.writeKey + QLatin1Char(':')).toUtf8().toBase64()}};
        batch.request.body = std::move(body);
        batch.request.timeout = configuration.limits.requestTimeout;
        return batch;
    }

    // True when the next batch may follow at once.
    bool settle(const UploadResult& result, const QSet<QString>& sent)
    {
        const int status = result.status;
        if (status >= 200 && status < 300) {
            m_queue.removeSent(sent);
            m_failures = 0;
            m_queue.persistIfChanged();
            return true;
        }
        if (status >= 400 && status < 500 && status != 408 && status != 429) {
            // Malformed or refused for good: sending it again would only be refused again.
            m_queue.removeSent(sent);
            m_queue.persistIfChanged();
            m_logger.error(QStringLiteral("Product analytics batch of %1 messages refused with status %2; dropped")
                               .arg(sent.size())
                               .arg(status));
            return true;
        }
        ++m_failures;
        const fdn::Duration delay = retryDelay(status == 429 ? result.retryAfter : QByteArray());
        const QString reason = status == 0 ? result.failure : QStringLiteral("status %1").arg(status);
        m_logger.info(QStringLiteral("Product analytics upload failed (") + reason
                      + QStringLiteral("); %1 messages kept, next attempt in %2 s")
                            .arg(m_queue.size())
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(delay).count()));
        scheduleRetry(delay);
        return false;
    }

    fdn::Duration retryDelay(const QByteArray& retryAfter) const
    {
        return detail::retryDelay(configuration.limits, m_failures, retryAfter);
    }

    void scheduleRetry(fdn::Duration delay)
    {
        m_retryAt = clock.uptimeNow() + delay;
        auto retry = [weak = weak_from_this(), delay, timer = &clock](std::stop_token stop) -> QCoro::Task<void> {
            co_await timer->sleep(delay, stop);
            if (const auto core = weak.lock())
                core->retryDue();
        };
        m_retryTask.replace(executor, std::move(retry));
    }

    void retryDue()
    {
        m_retryAt.reset();
        requestUpload(false);
    }

    // Writes the identity as it is when the write runs, so the last write holds the last change.
    void storeIdentity()
    {
        if (configuration.storageDirectory.isEmpty())
            return;
        executor.post([core = shared_from_this()] {
            QJsonObject identity;
            {
                std::lock_guard lock(core->m_identityMutex);
                identity = core->m_identity.toJson();
            }
            writeFile(core->storagePath(kIdentityFile), QJsonDocument(identity).toJson(QJsonDocument::Compact));
        });
    }

    QString storagePath(const QString& name) const { return configuration.storageDirectory + QLatin1Char('/') + name; }

    // Made on the executor's thread; requests in flight hold it too, so it outlives them.
    std::shared_ptr<QNetworkAccessManager> networkManager()
    {
        if (!m_network)
            m_network = std::make_shared<SizeLimitedNetworkAccessManager>(configuration.limits.maxResponseBytes);
        return m_network;
    }

    fdn::Logger m_logger;
    // Executor only, but for its count.
    SegmentQueue m_queue;

    // Guards the identity and the inbox together, so messages keep the order of identity changes.
    mutable std::mutex m_identityMutex;
    Identity m_identity;
    struct Handed
    {
        SegmentEvent event;
        SegmentProperties properties;
    };
    std::deque<Handed> m_inbox;
    bool m_takeInPosted = false;
    mutable std::mutex m_pluginMutex;
    std::vector<std::shared_ptr<SegmentPlugin>> m_plugins;

    // Executor only.
    bool m_started = false;
    bool m_shutdown = false;
    bool m_uploading = false;
    int m_failures = 0;
    std::optional<fdn::UptimeInstant> m_retryAt;
    std::optional<QJsonObject> m_settings;
    QJsonObject m_context;
    std::deque<SegmentEvent> m_held;
    std::vector<std::function<void()>> m_waiting;
    std::shared_ptr<QNetworkAccessManager> m_network;
    fdn::TaskSlot m_startTask;
    fdn::TaskSlot m_uploadTask;
    fdn::TaskSlot m_retryTask;
    fdn::TaskSlot m_periodicTask;
};

} // namespace detail

namespace {

// Clients on their own threads, stopped when the application object ends.
struct LiveClients
{
    std::mutex mutex;
    std::vector<std::weak_ptr<SegmentAnalytics>> clients;
};

LiveClients& liveClients()
{
    static LiveClients live;
    return live;
}

} // namespace

void stopLiveSegmentClients()
{
    std::vector<std::weak_ptr<SegmentAnalytics>> clients;
    {
        std::lock_guard lock(liveClients().mutex);
        clients.swap(liveClients().clients);
    }
    for (const auto& weak : clients) {
        if (const auto client = weak.lock())
            client->stop();
    }
}

std::shared_ptr<SegmentAnalytics> SegmentAnalytics::create(SegmentConfiguration configuration)
{
    auto thread = std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.ProductAnalytics"));
    fdn::Executor& executor = thread->executor();
    auto client = std::make_shared<SegmentAnalytics>(Passkey{}, std::move(configuration), std::move(thread), executor,
                                                     fdn::defaultClock());
    if (QCoreApplication::instance()) {
        static std::once_flag registered;
        std::call_once(registered, [] { qAddPostRoutine(&stopLiveSegmentClients); });
        std::lock_guard lock(liveClients().mutex);
        std::erase_if(liveClients().clients, [](const auto& weak) { return weak.expired(); });
        liveClients().clients.push_back(client);
    }
    client->start();
    return client;
}

std::shared_ptr<SegmentAnalytics> SegmentAnalytics::create(SegmentConfiguration configuration, fdn::Executor& executor,
                                                           fdn::Clock& clock)
{
    auto client = std::make_shared<SegmentAnalytics>(Passkey{}, std::move(configuration), nullptr, executor, clock);
    client->start();
    return client;
}

SegmentAnalytics::SegmentAnalytics(Passkey, SegmentConfiguration configuration,
                                   std::unique_ptr<fdn::EventLoopThread> thread, fdn::Executor& executor,
                                   fdn::Clock& clock)
    : m_core(std::make_shared<detail::SegmentCore>(std::move(configuration), executor, clock))
    , m_thread(std::move(thread))
{
}

SegmentAnalytics::~SegmentAnalytics()
{
    stop();
}

void SegmentAnalytics::stop()
{
    if (m_core->executor.isCurrent())
        m_core->shutdown();
    else
        m_core->executor.post([core = m_core] { core->shutdown(); });
    if (m_thread)
        m_thread->stop();
}

void SegmentAnalytics::start()
{
    m_core->recordLaunch();
    m_core->executor.post([core = m_core] { core->start(); });
}

const SegmentConfiguration& SegmentAnalytics::configuration() const
{
    return m_core->configuration;
}

void SegmentAnalytics::track(const QString& event, QJsonObject properties)
{
    m_core->track(event, std::move(properties));
}

void SegmentAnalytics::track(const QString& event, SegmentProperties properties)
{
    m_core->track(event, std::move(properties));
}

void SegmentAnalytics::identify(const QString& userId, QJsonObject traits)
{
    m_core->identify(userId, std::move(traits));
}

void SegmentAnalytics::identify(QJsonObject traits)
{
    m_core->identify(std::nullopt, std::move(traits));
}

void SegmentAnalytics::reset()
{
    m_core->reset();
}

void SegmentAnalytics::flush(std::function<void()> completion)
{
    m_core->flush(std::move(completion));
}

QString SegmentAnalytics::anonymousId() const
{
    return m_core->anonymousId();
}

QString SegmentAnalytics::userId() const
{
    return m_core->userId();
}

std::size_t SegmentAnalytics::queuedCount() const
{
    return m_core->queuedCount();
}

void SegmentAnalytics::add(std::shared_ptr<SegmentPlugin> plugin)
{
    m_core->add(std::move(plugin), weak_from_this());
}

std::vector<std::shared_ptr<SegmentPlugin>> SegmentAnalytics::plugins() const
{
    return m_core->pluginList();
}

} // namespace Platform
