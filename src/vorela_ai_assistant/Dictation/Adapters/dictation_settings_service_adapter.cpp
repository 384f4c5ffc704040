#include "Dictation/Adapters/dictation_settings_service_adapter.h"

#include "Database/DictationSessions/home_session_conversion.h"
#include "Database/database_accessor.h"
#include "Database/stored_session_stats.h"
#include "Database/statistics_records.h"
#include "DictationSession/dictation_session.h"
#include "DictationFlow/pill_position_bounds.h"
#include "Settings/current_user_observing_service.h"
#include "Dictation/Contracts/Orchestrator/dictation_orchestrator.h"

#include "DatabaseKit/sqlite_write_context.h"

#include "Foundation/errors.h"
#include "Foundation/notification_center.h"

#include <QObject>

#include <algorithm>

namespace vorela {

using DictationFlow::DictationEngine;
using DictationFlow::DictationMicrophoneSelectionSource;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationSettingsState;
using DatabaseKit::operator""_sql;

namespace {

std::optional<QString> uidShown(const QString& stored)
{
    return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
}

bool hasCustomPosition(const std::vector<double>& stored)
{
    return DictationFlow::DictationPillStoredOrigin::isCustom(stored);
}

bool isActive(const DictationState& state)
{
    return state.isInProgress();
}

QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

DictationSettingsServiceAdapter::DictationSettingsServiceAdapter(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

DictationSettingsServiceAdapter::~DictationSettingsServiceAdapter()
{
    QObject::disconnect(m_stateObservation);
}

std::shared_ptr<DictationUserSettings> DictationSettingsServiceAdapter::settings() const
{
    return m_dependencies.currentUserObserver->preferencesInteractor()->dictation();
}

bool DictationSettingsServiceAdapter::isDictationActive() const
{
    return m_dependencies.dictationOrchestrator
        && isActive(m_dependencies.dictationOrchestrator->dictationSessionState().state());
}

QCoro::Task<void> DictationSettingsServiceAdapter::loadSettings(std::shared_ptr<DictationSettingsState> state)
{
    m_observer.cancelAll();
    QObject::disconnect(m_stateObservation);
    if (!state)
        co_return;
    const std::shared_ptr<DictationUserSettings> dictation = settings();

    state->setMicrophoneDeviceUID(uidShown(co_await dictation->microphoneDeviceUID->currentValue()));
    state->setInputVolumeLevel(co_await dictation->inputVolumeLevel->currentValue());
    state->setEngine(co_await dictation->engine->currentValue());
    state->setPillMode(co_await dictation->pillMode->currentValue());
    state->setHasCustomPillPosition(hasCustomPosition(co_await dictation->pillOrigin->currentValue()));
    state->setSoundEffectsEnabled(co_await dictation->soundEffects->currentValue());
    state->setAutoCopyEnabled(co_await dictation->autoCopy->currentValue());
    state->setPrivacyModeEnabled(co_await dictation->privacyMode->currentValue());
    state->setPolishEnabled(co_await dictation->polishEnabled->currentValue());
    state->setSaveHistoryEnabled(co_await dictation->saveHistory->currentValue());
    state->setIsDictationActive(isDictationActive());
    // The on-device engine is not offered on this page.
    const QList<DictationEngine> offered{DictationEngine::vorelaCloud};
    if (state->availableEngines() != offered)
        state->setAvailableEngines(offered);

    using State = DictationSettingsState;
    m_observer.observe<QString, State>(dictation->microphoneDeviceUID, state,
                                       [](State& s, const QString& uid) { s.setMicrophoneDeviceUID(uidShown(uid)); });
    m_observer.observe<double, State>(dictation->inputVolumeLevel, state,
                                      [](State& s, const double& level) { s.setInputVolumeLevel(level); });
    m_observer.observe<DictationEngine, State>(dictation->engine, state,
                                               [](State& s, const DictationEngine& engine) { s.setEngine(engine); });
    m_observer.observe<DictationPillMode, State>(dictation->pillMode, state,
                                                 [](State& s, const DictationPillMode& mode) { s.setPillMode(mode); });
    m_observer.observe<std::vector<double>, State>(dictation->pillOrigin, state,
                                                   [](State& s, const std::vector<double>& origin) {
        s.setHasCustomPillPosition(hasCustomPosition(origin));
    });
    m_observer.observe<bool, State>(dictation->soundEffects, state,
                                    [](State& s, const bool& on) { s.setSoundEffectsEnabled(on); });
    m_observer.observe<bool, State>(dictation->autoCopy, state,
                                    [](State& s, const bool& on) { s.setAutoCopyEnabled(on); });
    m_observer.observe<bool, State>(dictation->privacyMode, state,
                                    [](State& s, const bool& on) { s.setPrivacyModeEnabled(on); });
    m_observer.observe<bool, State>(dictation->polishEnabled, state,
                                    [](State& s, const bool& on) { s.setPolishEnabled(on); });
    m_observer.observe<bool, State>(dictation->saveHistory, state,
                                    [](State& s, const bool& on) { s.setSaveHistoryEnabled(on); });

    if (const std::shared_ptr<DictationOrchestrator> orchestrator = m_dependencies.dictationOrchestrator) {
        const DictationObservableState& observed = orchestrator->dictationSessionState();
        // Holds the page state and the orchestrator until the next load or the adapter's end.
        m_stateObservation = QObject::connect(&observed, &DictationObservableState::stateChanged, &observed,
                                              [state, orchestrator, observed = &observed] {
            const bool active = isActive(observed->state());
            if (state->isDictationActive() != active)
                state->setIsDictationActive(active);
        });
    }
}

QCoro::Task<void> DictationSettingsServiceAdapter::setMicrophoneDeviceUID(std::optional<QString> uid,
                                                                          DictationMicrophoneSelectionSource source)
{
    const QString stored = uid.value_or(QString());
    co_await settings()->microphoneDeviceUID->set(stored);
    if (source == DictationMicrophoneSelectionSource::userPicker)
        m_dependencies.center->post(microphonePickerSelectionSavedNotification(), nullptr,
                                    {{QStringLiteral("deviceUID"), stored}});
}

QCoro::Task<void> DictationSettingsServiceAdapter::setInputVolumeLevel(double level)
{
    co_await settings()->inputVolumeLevel->set(level);
}

QCoro::Task<void> DictationSettingsServiceAdapter::setEngine(DictationEngine engine)
{
    co_await settings()->engine->set(engine);
}

QCoro::Task<void> DictationSettingsServiceAdapter::setPillMode(DictationPillMode mode)
{
    co_await settings()->pillMode->set(mode);
}

QCoro::Task<void> DictationSettingsServiceAdapter::resetPillPosition()
{
    co_await settings()->pillOrigin->set(DictationFlow::DictationPillStoredOrigin::none);
}

QCoro::Task<void> DictationSettingsServiceAdapter::setSoundEffectsEnabled(bool enabled)
{
    co_await settings()->soundEffects->set(enabled);
}

QCoro::Task<void> DictationSettingsServiceAdapter::setAutoCopyEnabled(bool enabled)
{
    co_await settings()->autoCopy->set(enabled);
}

QCoro::Task<void> DictationSettingsServiceAdapter::setPolishEnabled(bool enabled)
{
    co_await settings()->polishEnabled->set(enabled);
}

QCoro::Task<void> DictationSettingsServiceAdapter::setSaveHistoryEnabled(bool enabled)
{
    co_await settings()->saveHistory->set(enabled);
}

QCoro::Task<void> DictationSettingsServiceAdapter::setPrivacyModeEnabled(bool enabled)
{
    co_await settings()->privacyMode->set(enabled);
}

QCoro::Task<void> DictationSettingsServiceAdapter::resetToDefaults()
{
    co_await setEngine(DictationEngine::vorelaCloud);
    co_await setPillMode(DictationPillMode::showAlways);
    co_await resetPillPosition();
    co_await setSoundEffectsEnabled(true);
    co_await setAutoCopyEnabled(false);
    co_await setPrivacyModeEnabled(false);
    co_await setPolishEnabled(true);
    co_await settings()->polishShowOnHover->set(true);
    co_await setSaveHistoryEnabled(true);
    co_await setMicrophoneDeviceUID(std::nullopt, DictationMicrophoneSelectionSource::resetToDefaults);
    co_await setInputVolumeLevel(1.0);
}

QCoro::Task<std::int64_t> DictationSettingsServiceAdapter::dictationHistoryCount()
{
    std::exception_ptr failure;
    try {
        const DatabaseAccessor::DatabasePtr database = co_await m_dependencies.databaseAccessor->currentUserDatabase();
        const auto store = co_await database->store<DictationSession>();
        const AuthenticationModule::UserPtr user = m_dependencies.currentUserObserver
            ? m_dependencies.currentUserObserver->currentUser()
            : nullptr;
        const QString userId = user ? user->uid() : QStringLiteral("anonymous");
        QList<DictationSession> sessions = co_await store->fetchAll();
        // The count is what Home lists, whose conversion asks the disk for each session's files.
        if (!m_fileQueue)
            m_fileQueue = std::make_unique<fdn::SerialQueue>(
                QStringLiteral("com.vorela.ai-assistant.DictationHistoryFiles"));
        auto count = [sessions = std::move(sessions), userId] {
            return static_cast<std::int64_t>(std::count_if(sessions.cbegin(), sessions.cend(),
                                                           [&userId](const DictationSession& session) {
                return HomeSessionServiceAdapter::makeHomeDictationSession(session, userId).hasContent();
            }));
        };
        co_return co_await m_fileQueue->run(std::move(count));
    } catch (...) {
        failure = std::current_exception();
    }
    m_dependencies.logger.error(QStringLiteral("Failed to count dictation history: ") + describe(failure));
    co_return 0;
}

std::optional<QUuid> DictationSettingsServiceAdapter::sessionInProgress() const
{
    if (m_dependencies.activeSessionIdReader)
        return m_dependencies.activeSessionIdReader();
    if (!m_dependencies.dictationOrchestrator)
        return std::nullopt;
    const std::optional<ActiveDictationSession> active = m_dependencies.dictationOrchestrator->activeSession();
    return active ? std::optional<QUuid>(active->id) : std::nullopt;
}

QCoro::Task<void> DictationSettingsServiceAdapter::clearAllHistory()
{
    const std::optional<QUuid> keep = sessionInProgress();
    std::exception_ptr failure;
    try {
        const DatabaseAccessor::DatabasePtr database = co_await m_dependencies.databaseAccessor->currentUserDatabase();
        // The only texts in the statements are these two conditions; the id is always bound.
        const DatabaseKit::SQL condition = keep ? "id != ?"_sql : "1 = 1"_sql;
        DatabaseKit::SQLArguments arguments;
        if (keep)
            arguments.push_back(DatabaseKit::SQLArgument(*keep));
        auto work = [condition, arguments](DatabaseKit::SQLiteWriteContext& context) {
            context.execute("DELETE FROM "_sql + DatabaseKit::SQL::identifier(DictationStatsRecord::tableName())
                                + "\nWHERE session_id IN (\n    SELECT id FROM "_sql
                                + DatabaseKit::SQL::identifier(DictationSession::tableName()) + " WHERE "_sql
                                + condition + "\n)"_sql,
                            arguments);
            context.deleteWhere<DictationSession>(condition, arguments);
        };
        co_await database->writeInTransaction(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_dependencies.logger.error(QStringLiteral("Failed to clear dictation history: ") + describe(failure));
        co_return;
    }
    m_dependencies.center->post(storedSessionStatsDidChangeNotification());
}

} // namespace vorela
