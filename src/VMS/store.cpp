#include "VMS/store.h"

#include "Foundation/executor.h"
#include "Foundation/type_name.h"

namespace vms {

void VMSStore::Waiters::resumeAll()
{
    // Posted in arrival order, so each caller resumes after the step that released it.
    for (auto handle : std::exchange(handles, {}))
        fdn::mainExecutor().post([handle] { handle.resume(); });
}

std::shared_ptr<VMSStore> VMSStore::create(Setup setup)
{
    std::shared_ptr<VMSStore> store(new VMSStore(std::move(setup)));
    auto setupTask = [store]() -> QCoro::Task<void> { co_await store->runInitialSetup(); };
    fdn::spawn(fdn::mainExecutor(), std::move(setupTask));
    return store;
}

VMSStore::VMSStore(Setup setup)
    : m_api(setup.baseURL, setup.session, setup.tokenProvider)
    , m_logger(setup.logger)
    , m_now(std::move(setup.now))
    , m_priorityScope(setup.priorityScope)
    , m_files(setup.bundleFolder, setup.bundleFileNamePrefix, setup.diskFileNamePrefix, setup.logger)
    , m_remote(&m_api, setup.logger)
{
    for (const auto& scope : setup.scopes) {
        if (!(scope == m_priorityScope))
            m_nonPriorityScopes.append(scope);
    }
}

QList<VMSScope> VMSStore::publicScopes() const
{
    QList<VMSScope> scopes;
    for (const auto& scope : QList<VMSScope>{m_priorityScope} + m_nonPriorityScopes) {
        if (!(scope == personalScope()))
            scopes.append(scope);
    }
    return scopes;
}

bool VMSStore::hasPersonalScope() const
{
    return m_priorityScope == personalScope() || m_nonPriorityScopes.contains(personalScope());
}

void VMSStore::setInitialized(bool value)
{
    m_isInitialized = value;
    if (value)
        m_initializedWaiters.resumeAll();
    m_observable.isInitialized.send(value);
}

void VMSStore::setInSyncWithRemote(bool value)
{
    m_isInSyncWithRemote = value;
    if (value) {
        m_initializedWaiters.resumeAll();
        m_inSyncWaiters.resumeAll();
    }
    m_observable.isInSyncWithRemote.send(value);
}

void VMSStore::beginActiveTask()
{
    ++m_activeTaskCount;
    setInSyncWithRemote(m_activeTaskCount == 0);
}

void VMSStore::endActiveTask()
{
    m_activeTaskCount = std::max<qint64>(0, m_activeTaskCount - 1);
    setInSyncWithRemote(m_activeTaskCount == 0);
}

QCoro::Task<void> VMSStore::onceInitialized()
{
    if (m_isInitialized)
        co_return;
    co_await Wait{&m_initializedWaiters};
}

QCoro::Task<void> VMSStore::onceInSyncWithRemote()
{
    co_await onceInitialized();
    if (m_isInSyncWithRemote)
        co_return;
    co_await Wait{&m_inSyncWaiters};
}

void VMSStore::applyVoices(std::optional<QList<VMSVoice>> list, const VMSScope& scope)
{
    QList<VMSVoice> published;
    if (list) {
        if (scope == personalScope()) {
            for (auto& voice : *list)
                voice.setComesFromPersonalScope(true);
        }
        m_voices.insert(scope, *list);
        published = *list;
    } else {
        m_voices.remove(scope);
    }
    m_observable.setVoices(std::move(published), scope);
}

bool VMSStore::holdsEqualList(const VMSScope& scope, const QList<VMSVoice>& list) const
{
    const auto found = m_voices.constFind(scope);
    return found != m_voices.constEnd() && *found == list;
}

QCoro::Task<void> VMSStore::runInitialSetup()
{
    beginActiveTask();
    loadInitialLists();
    co_await performStartupSync();
    m_hasCompletedStartupSync = true;
    endActiveTask();
}

void VMSStore::loadInitialLists()
{
    for (const auto& scope : publicScopes()) {
        auto list = m_files.loadFromDisk(scope, m_currentUserID.has_value());
        if (!list)
            list = m_files.loadFromBundle(scope);
        applyVoices(list.value_or(QList<VMSVoice>{}), scope);
    }
    setInitialized(true);
}

QCoro::Task<void> VMSStore::performStartupSync()
{
    const bool hasUser = m_currentUserID.has_value();
    const auto priorityList = co_await m_remote.loadFromRemote(m_priorityScope, hasUser);
    if (priorityList && !holdsEqualList(m_priorityScope, *priorityList)) {
        applyVoices(*priorityList, m_priorityScope);
        m_files.saveToDisk(*priorityList, m_priorityScope);
    }
    QList<VMSScope> further;
    for (const auto& scope : m_nonPriorityScopes) {
        if (!(scope == personalScope()))
            further.append(scope);
    }
    bool succeeded = priorityList.has_value();
    if (!further.isEmpty()) {
        const auto lists = co_await m_remote.loadFromRemoteOrNil(further, m_currentUserID.has_value());
        if (!lists) {
            succeeded = false;
        } else {
            for (auto it = lists->constBegin(); it != lists->constEnd(); ++it) {
                if (holdsEqualList(it.key(), it.value()))
                    continue;
                applyVoices(it.value(), it.key());
                m_files.saveToDisk(it.value(), it.key());
            }
            for (const auto& scope : further)
                succeeded = succeeded && lists->contains(scope);
        }
    }
    if (succeeded)
        m_lastRefreshSuccess = now();
    else
        m_lastRefreshFailure = now();
}

QDateTime VMSStore::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<VMSStore::RefreshOutcome> VMSStore::refreshPublicCatalogIfNeeded(double minimumInterval)
{
    if (!m_hasCompletedStartupSync)
        co_return RefreshOutcome::of(RefreshOutcome::Case::skippedStartupSync);
    if (m_inFlightRefresh) {
        const fdn::TaskHandle<RefreshOutcome> running = *m_inFlightRefresh;
        co_await running.finished();
        co_return RefreshOutcome::of(RefreshOutcome::Case::joinedInFlight);
    }
    const QDateTime current = now();
    if (m_lastRefreshSuccess && minimumInterval > m_lastRefreshSuccess->msecsTo(current) / 1000.0)
        co_return RefreshOutcome::of(RefreshOutcome::Case::skippedFresh);
    if (m_lastRefreshFailure && m_lastRefreshFailure->msecsTo(current) / 1000.0 < 60)
        co_return RefreshOutcome::of(RefreshOutcome::Case::skippedBackoff);
    auto self = shared_from_this();
    auto refresh = [self]() -> QCoro::Task<RefreshOutcome> {
        const RefreshOutcome outcome = co_await self->performPublicCatalogRefresh();
        co_return outcome;
    };
    const fdn::TaskHandle<RefreshOutcome> running = fdn::spawn(fdn::mainExecutor(), std::move(refresh));
    m_inFlightRefresh = running;
    const RefreshOutcome outcome = co_await running.value();
    m_inFlightRefresh.reset();
    co_return outcome;
}

QCoro::Task<VMSStore::RefreshOutcome> VMSStore::performPublicCatalogRefresh()
{
    QHash<VMSScope, QList<VMSVoice>> lists;
    std::optional<QString> errorType;
    try {
        lists = co_await m_remote.loadFromRemote(publicScopes(), m_currentUserID.has_value());
    } catch (const std::exception& error) {
        errorType = fdn::typeName(typeid(error));
    } catch (...) {
        errorType = QStringLiteral("unknown");
    }
    if (errorType) {
        m_lastRefreshFailure = now();
        RefreshOutcome failed = RefreshOutcome::of(RefreshOutcome::Case::failed);
        failed.errorType = *errorType;
        co_return failed;
    }
    for (const auto& scope : publicScopes()) {
        if (!lists.contains(scope)) {
            m_lastRefreshFailure = now();
            RefreshOutcome failed = RefreshOutcome::of(RefreshOutcome::Case::failed);
            failed.errorType = QStringLiteral("IncompleteScopeResponse");
            co_return failed;
        }
    }
    m_lastRefreshSuccess = now();
    QHash<VMSScope, QList<VMSVoice>> changes;
    qint64 delta = 0;
    for (auto it = lists.constBegin(); it != lists.constEnd(); ++it) {
        if (holdsEqualList(it.key(), it.value()))
            continue;
        changes.insert(it.key(), it.value());
        delta += it.value().size() - m_voices.value(it.key()).size();
    }
    if (changes.isEmpty())
        co_return RefreshOutcome::of(RefreshOutcome::Case::unchanged);
    applyRemoteChanges(changes);
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        m_files.saveToDisk(it.value(), it.key());
    RefreshOutcome updated = RefreshOutcome::of(RefreshOutcome::Case::updated);
    updated.changedScopes = changes.size();
    updated.voiceCountDelta = delta;
    co_return updated;
}

void VMSStore::applyRemoteChanges(const QHash<VMSScope, QList<VMSVoice>>& changes)
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        m_voices.insert(it.key(), it.value());
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        m_observable.setVoices(it.value(), it.key());
}

void VMSStore::requireSignedIn() const
{
    if (!m_currentUserID)
        throw VMSNetworking::URLError(VMSNetworking::URLError::Code::userAuthenticationRequired);
}

void VMSStore::reportPersonal(const QString& message, const QString& name) const
{
    if (!m_logger)
        return;
    QVariantMap metadata;
    metadata.insert(QStringLiteral("name"), name);
    m_logger->info(message, metadata, std::nullopt, QStringLiteral("VMS"));
}

QCoro::Task<void> VMSStore::awaitPersonalVoicesSync()
{
    startPersonalVoicesSync();
    // Read at once: a later operation may replace the handle while this one waits.
    const fdn::TaskHandle<void> sync = m_personalVoicesSyncTask;
    if (sync.isValid())
        co_await sync.finished();
}

QCoro::Task<VMSVoice> VMSStore::createPersonalVoice(VMSCreateVoiceRequest request)
{
    requireSignedIn();
    VMSVoice voice = co_await m_api.personal().create(std::move(request));
    voice.setComesFromPersonalScope(true);
    reportPersonal(QStringLiteral("Personal voice created successfully"), voice.name);
    co_await awaitPersonalVoicesSync();
    co_return voice;
}

QCoro::Task<VMSVoice> VMSStore::editPersonalVoice(VMSVoice voice, VMSEditVoiceRequest request)
{
    requireSignedIn();
    VMSVoice edited = co_await m_api.personal().edit(std::move(voice), std::move(request));
    edited.setComesFromPersonalScope(true);
    reportPersonal(QStringLiteral("Personal voice edited successfully"), edited.name);
    co_await awaitPersonalVoicesSync();
    co_return edited;
}

QCoro::Task<void> VMSStore::removePersonalVoice(VMSVoice voice)
{
    requireSignedIn();
    const QString name = voice.name;
    co_await m_api.personal().remove(std::move(voice));
    reportPersonal(QStringLiteral("Personal voice removed successfully"), name);
    co_await awaitPersonalVoicesSync();
}

void VMSStore::setCurrentUserID(std::optional<QString> userID)
{
    if (userID == m_currentUserID)
        return;
    m_currentUserID = std::move(userID);
    startPersonalVoicesSync();
}

void VMSStore::updateCurrentUserID(std::optional<QString> userID)
{
    std::weak_ptr<VMSStore> weak = weak_from_this();
    fdn::mainExecutor().post([weak, userID = std::move(userID)]() mutable {
        if (auto store = weak.lock())
            store->setCurrentUserID(std::move(userID));
    });
}

void VMSStore::startPersonalVoicesSync()
{
    if (!hasPersonalScope())
        return;
    m_personalVoicesSyncTask.cancel();
    beginActiveTask();
    std::weak_ptr<VMSStore> weak = weak_from_this();
    auto sync = [weak](std::stop_token stop) -> QCoro::Task<void> {
        if (auto store = weak.lock())
            co_await store->syncPersonalVoices(stop);
        if (auto store = weak.lock())
            store->endActiveTask();
    };
    m_personalVoicesSyncTask = fdn::spawn(fdn::mainExecutor(), std::move(sync));
}

QCoro::Task<void> VMSStore::syncPersonalVoices(std::stop_token stop)
{
    const VMSScope& personal = personalScope();
    if (!m_voices.contains(personal)) {
        auto seed = m_files.loadFromDisk(personal, m_currentUserID.has_value());
        if (!seed)
            seed = m_files.loadFromBundle(personal);
        applyVoices(seed.value_or(QList<VMSVoice>{}), personal);
    }
    if (!m_currentUserID) {
        applyVoices(std::nullopt, personal);
        m_files.saveToDisk({}, personal);
        co_return;
    }
    const auto received = co_await m_remote.loadFromRemote(personal, true);
    if (!received || stop.stop_requested())
        co_return;
    if (holdsEqualList(personal, *received))
        co_return;
    applyVoices(*received, personal);
    m_files.saveToDisk(*received, personal);
}

} // namespace vms
