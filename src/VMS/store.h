#pragma once

// The voice catalogue store: one voice list per catalogue scope, filled at start from the cache or
// the shipped default lists and then from the service, published through `observable()`.
// Lives on the thread that runs the main executor; every operation runs there, so store
// operations interleave only at their suspension points.

#include "Foundation/task.h"
#include "VMS/store_files.h"
#include "VMS/store_remote.h"
#include "VMS/store_voice_observable.h"
#include "VMSNetworking/vms_api.h"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vms {

class VMSStore : public std::enable_shared_from_this<VMSStore>
{
public:
    struct Setup
    {
        QUrl baseURL;
        fdn::HttpClient* session = nullptr; // not owned
        std::shared_ptr<VMSNetworking::TokenProviding> tokenProvider;
        VMSStoreLogging* logger = nullptr; // not owned; may be null
        VMSScope priorityScope = VMSScope::defaultScope();
        QList<VMSScope> scopes;
        std::function<QDateTime()> now;
        QString bundleFolder; // empty: defaultBundleFolder()
        QString bundleFileNamePrefix;
        QString diskFileNamePrefix;
    };

    // Returns at once; the lists load in a task of their own.
    static std::shared_ptr<VMSStore> create(Setup setup);

    VMSStoreVoiceObservable& observable() { return m_observable; }
    const QHash<VMSScope, QList<VMSVoice>>& voices() const { return m_voices; }
    bool isInitialized() const { return m_isInitialized; }
    bool isInSyncWithRemote() const { return m_isInSyncWithRemote; }
    const std::optional<QDateTime>& lastPublicCatalogRefreshSuccess() const { return m_lastRefreshSuccess; }
    const std::optional<QDateTime>& lastPublicCatalogRefreshFailure() const { return m_lastRefreshFailure; }
    bool hasCompletedStartupSync() const { return m_hasCompletedStartupSync; }
    const std::optional<QString>& currentUserID() const { return m_currentUserID; }

    // Return once the local lists are in place / once, in addition, no sync runs. Waiters resume
    // in arrival order.
    QCoro::Task<void> onceInitialized();
    QCoro::Task<void> onceInSyncWithRemote();

    struct RefreshOutcome
    {
        enum class Case {
            updated,
            failed,
            skippedStartupSync,
            skippedFresh,
            skippedBackoff,
            joinedInFlight,
            unchanged
        };
        Case outcome = Case::unchanged;
        qint64 changedScopes = 0;
        qint64 voiceCountDelta = 0;
        QString errorType; // for `failed`: the error's type name, or "IncompleteScopeResponse"

        static RefreshOutcome of(Case c) { return RefreshOutcome{c, 0, 0, {}}; }
        bool operator==(const RefreshOutcome&) const = default;
    };

    // Asks the service for the public lists unless the start-up sync is still running, the last
    // success is younger than `minimumInterval` seconds or the last failure younger than 60; a
    // caller arriving while one runs waits for it.
    QCoro::Task<RefreshOutcome> refreshPublicCatalogIfNeeded(double minimumInterval = 600);

    // Personal voices: throw URLError userAuthenticationRequired while signed out and the
    // service's errors unchanged; return once the personal list has been reloaded.
    QCoro::Task<VMSVoice> createPersonalVoice(VMSCreateVoiceRequest request);
    QCoro::Task<VMSVoice> editPersonalVoice(VMSVoice voice, VMSEditVoiceRequest request);
    QCoro::Task<void> removePersonalVoice(VMSVoice voice);

    // Hands the identifier to setCurrentUserID() in a task of its own and returns at once; does
    // nothing once the store is gone.
    void updateCurrentUserID(std::optional<QString> userID);
    // A changed identifier starts a personal voices sync when the personal scope is one of ours.
    void setCurrentUserID(std::optional<QString> userID);

    // The priority scope, then the others, without the personal scope.
    QList<VMSScope> publicScopes() const;

private:
    struct Waiters
    {
        std::vector<std::coroutine_handle<>> handles;
        void resumeAll();
    };
    struct Wait
    {
        Waiters* waiters;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { waiters->handles.push_back(handle); }
        void await_resume() const noexcept {}
    };

    explicit VMSStore(Setup setup);

    void setInitialized(bool value);
    void setInSyncWithRemote(bool value);
    void beginActiveTask();
    void endActiveTask();
    void applyVoices(std::optional<QList<VMSVoice>> list, const VMSScope& scope);
    bool holdsEqualList(const VMSScope& scope, const QList<VMSVoice>& list) const;
    bool hasPersonalScope() const;
    void startPersonalVoicesSync();

    QCoro::Task<void> runInitialSetup();
    void loadInitialLists();
    QCoro::Task<void> performStartupSync();
    QCoro::Task<void> syncPersonalVoices(std::stop_token stop);
    QCoro::Task<RefreshOutcome> performPublicCatalogRefresh();
    void applyRemoteChanges(const QHash<VMSScope, QList<VMSVoice>>& changes);
    QDateTime now() const;
    void requireSignedIn() const;
    void reportPersonal(const QString& message, const QString& name) const;
    QCoro::Task<void> awaitPersonalVoicesSync();

    VMSStoreVoiceObservable m_observable;
    QHash<VMSScope, QList<VMSVoice>> m_voices;
    bool m_isInitialized = false;
    bool m_isInSyncWithRemote = false;
    VMSNetworking::VMSAPI m_api;
    VMSStoreLogging* m_logger;
    std::optional<QString> m_currentUserID;
    Waiters m_initializedWaiters;
    Waiters m_inSyncWaiters;
    fdn::TaskHandle<void> m_personalVoicesSyncTask;
    std::function<QDateTime()> m_now;
    std::optional<QDateTime> m_lastRefreshSuccess;
    std::optional<QDateTime> m_lastRefreshFailure;
    std::optional<fdn::TaskHandle<RefreshOutcome>> m_inFlightRefresh;
    bool m_hasCompletedStartupSync = false;
    VMSScope m_priorityScope;
    QList<VMSScope> m_nonPriorityScopes;
    qint64 m_activeTaskCount = 0;
    VMSStoreFiles m_files;
    VMSStoreRemote m_remote;
};

} // namespace vms
