#include "ShortcutsFlow/shortcuts_page_view_model.h"

#include "ShortcutsFlow/shortcuts_flow_strings.h"

#include "AppUI/shortcut_save.h"

#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/Keyboard/desktop_shortcut_settings.h"

#include "Foundation/container.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace ShortcutsFlow {

namespace {

using ShortcutsKit::KeyComboPtr;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

using SaveOutcome = std::variant<std::optional<ShortcutsAdvisory>, ShortcutsConflict>;

QCoro::Task<SaveOutcome> save(std::shared_ptr<ShortcutsShortcutServiceType> service, ShortcutSetting setting,
                              ShortcutsField field)
{
    return AppUI::saveShortcut(std::move(service), field, std::move(setting));
}

// Dismisses a message after the delay unless cancelled first or the view model is gone.
template<typename Clear>
fdn::AnyTask dismissal(fdn::Clock* clock, std::weak_ptr<ShortcutsPageViewModel> weak, Clear clear)
{
    return AppUI::dismissAfter(clock, ShortcutsPageViewModel::advisoryDismissDelay, std::move(weak), std::move(clear));
}

} // namespace

std::shared_ptr<ShortcutsPageViewModel> ShortcutsPageViewModel::make(Dependencies dependencies)
{
    // Torn down on the main thread wherever the last reference goes.
    std::shared_ptr<ShortcutsPageViewModel> viewModel(new ShortcutsPageViewModel(Passkey{}, std::move(dependencies)),
                                                      [](ShortcutsPageViewModel* p) {
        if (fdn::isMainThread())
            delete p;
        else
            fdn::mainExecutor().post([p] { delete p; });
    });
    viewModel->start();
    return viewModel;
}

ShortcutsPageViewModel::ShortcutsPageViewModel(Passkey, Dependencies dependencies)
    : m_settingsState(std::move(dependencies.settingsState))
    , m_session(std::make_unique<Session>(dependencies.recorder ? std::move(dependencies.recorder)
                                                                : std::make_shared<Recorder>()))
    , m_shortcutService(std::move(dependencies.shortcutService))
    , m_analyticsService(std::move(dependencies.analyticsService))
    , m_clock(dependencies.clock ? dependencies.clock : &fdn::defaultClock())
{
}

void ShortcutsPageViewModel::start()
{
    const auto bump = [this] {
        ++m_revision;
        Q_EMIT revisionChanged();
    };
    connect(m_settingsState.get(), &ShortcutsSettingsState::settingChanged, this, bump);
    connect(m_settingsState.get(), &ShortcutsSettingsState::showSpeedAsWPMChanged, this, bump);
    connect(this, &ShortcutsPageViewModel::currentRecordingFieldChanged, this, bump);
    connect(this, &ShortcutsPageViewModel::messagesChanged, this, bump);

    std::weak_ptr<ShortcutsPageViewModel> weak = weak_from_this();
    recorder().setOnCancelled([weak] {
        if (const auto self = weak.lock())
            self->handleRecorderCancelled();
    });
    recorder().setOnRecordingActiveChanged(
        [service = m_shortcutService](bool active) { service->setRecordingActive(active); });
    m_session->startListening(
        shared_from_this(),
        [](std::shared_ptr<ShortcutsPageViewModel> owner, ShortcutsField field,
           KeyComboPtr combo) -> QCoro::Task<void> { co_await owner->handleRecordedCombo(std::move(combo), field); });
}

ShortcutsPageViewModel::~ShortcutsPageViewModel()
{
    if (m_activationTypeTask)
        m_activationTypeTask->cancel();
    if (m_transientConflictTask)
        m_transientConflictTask->cancel();
    if (m_transientAdvisoryTask)
        m_transientAdvisoryTask->cancel();
    // Stops the recorder too, which tells the service recording ended.
    m_session->stopListening();
}

QString ShortcutsPageViewModel::currentRecordingFieldName() const
{
    return m_currentRecordingField ? fdn::rawValue(*m_currentRecordingField) : QString();
}

std::optional<QString> ShortcutsPageViewModel::conflictMessage(ShortcutsField field) const
{
    if (m_shortcutConflict && m_shortcutConflict->field() == field)
        return m_shortcutConflict->message(m_shortcutService->keyLabels());
    if (m_shortcutAdvisory && m_shortcutAdvisory->field() == field)
        return m_shortcutAdvisory->message(m_shortcutService->keyLabels());
    return std::nullopt;
}

std::optional<QUuid> ShortcutsPageViewModel::conflictID(ShortcutsField field) const
{
    if (m_shortcutConflict && m_shortcutConflict->field() == field)
        return m_shortcutConflict->id();
    if (m_shortcutAdvisory && m_shortcutAdvisory->field() == field)
        return m_shortcutAdvisory->id();
    return std::nullopt;
}

void ShortcutsPageViewModel::startRecording(ShortcutsField field)
{
    // Nothing here would hear the keys: the desktop binds the commands.
    if (m_shortcutService->sessionKeys().commandsBoundInDesktop())
        return;
    // A recording in progress reports its cancellation first.
    recorder().stopRecording();
    cancel(m_transientConflictTask);
    cancel(m_transientAdvisoryTask);
    setShortcutConflict(std::nullopt);
    setShortcutAdvisory(std::nullopt);
    setCurrentRecordingField(field);
    recorder().startRecording(field, true);
}

void ShortcutsPageViewModel::handleRecorderCancelled()
{
    setCurrentRecordingField(std::nullopt);
    setShortcutConflict(std::nullopt);
    setShortcutAdvisory(std::nullopt);
}

void ShortcutsPageViewModel::cancelRecording()
{
    if (!m_currentRecordingField && !m_shortcutConflict && !m_shortcutAdvisory && !m_activationTypeTask
        && !m_transientConflictTask && !m_transientAdvisoryTask)
        return;
    cancel(m_activationTypeTask);
    cancel(m_transientConflictTask);
    cancel(m_transientAdvisoryTask);
    setShortcutConflict(std::nullopt);
    setShortcutAdvisory(std::nullopt);
    setCurrentRecordingField(std::nullopt);
    recorder().stopRecording();
}

QCoro::Task<void> ShortcutsPageViewModel::handleRecordedCombo(KeyComboPtr combo, ShortcutsField field)
{
    const QString name = fdn::rawValue(field);
    m_logger.debug(QStringLiteral("[shortcut vm] combo received: field=%1 formatted='%2'")
                       .arg(name, combo->displayString(m_shortcutService->keyLabels())));
    const ShortcutSetting current = m_settingsState->setting(field);
    const QString previous = current.keyCombo->displayString(m_shortcutService->keyLabels());
    ShortcutSetting proposed = current;
    proposed.keyCombo = combo;

    SaveOutcome outcome = co_await saveSetting(std::move(proposed), field);

    if (auto* conflict = std::get_if<ShortcutsConflict>(&outcome)) {
        m_logger.debug(QStringLiteral("[shortcut vm] conflict: field=%1 \u2014 re-recording").arg(name));
        setShortcutConflict(*conflict);
        setShortcutAdvisory(std::nullopt);
        cancel(m_transientAdvisoryTask);
        recorder().startRecording(field, true);
        co_return;
    }
    ShortcutSetting stored = m_settingsState->setting(field);
    stored.keyCombo = combo;
    m_settingsState->setSetting(field, stored);
    track(ShortcutsAnalyticEvent::shortcutChanged,
          {{QStringLiteral("shortcut_name"), name},
           {QStringLiteral("previous_value"), previous},
           {QStringLiteral("current_value"), combo->displayString(m_shortcutService->keyLabels())}});
    setShortcutAdvisory(std::get<std::optional<ShortcutsAdvisory>>(std::move(outcome)));
    m_logger.debug(QStringLiteral("[shortcut vm] saved: field=%1").arg(name));
    setShortcutConflict(std::nullopt);
    if (m_currentRecordingField == field)
        setCurrentRecordingField(std::nullopt);
    if (m_shortcutAdvisory)
        scheduleAdvisoryDismissal();
}

void ShortcutsPageViewModel::changeActivationType(ShortcutActivationType type, ShortcutsField field)
{
    const ShortcutSetting previous = m_settingsState->setting(field);
    if (!previous.isActivationModifiable || previous.activationType == type)
        return;
    ShortcutSetting next = previous;
    next.activationType = type;
    m_settingsState->setSetting(field, next);
    cancel(m_activationTypeTask);

    std::weak_ptr<ShortcutsPageViewModel> weak = weak_from_this();
    m_activationTypeTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak, field, previous, next, service = m_shortcutService](std::stop_token token) -> QCoro::Task<void> {
            SaveOutcome outcome = co_await save(service, next, field);
            if (token.stop_requested())
                co_return;
            const auto self = weak.lock();
            if (!self)
                co_return;
            if (auto* conflict = std::get_if<ShortcutsConflict>(&outcome)) {
                self->m_settingsState->setSetting(field, previous);
                self->setShortcutConflict(*conflict);
                self->setShortcutAdvisory(std::nullopt);
                cancel(self->m_transientAdvisoryTask);
                cancel(self->m_transientConflictTask);
                self->m_transientConflictTask = dismissal(
                    self->m_clock, weak, [](ShortcutsPageViewModel& vm) { vm.setShortcutConflict(std::nullopt); });
                co_return;
            }
            self->setShortcutConflict(std::nullopt);
            self->setShortcutAdvisory(std::get<std::optional<ShortcutsAdvisory>>(std::move(outcome)));
            if (self->m_shortcutAdvisory)
                self->scheduleAdvisoryDismissal();
            self->track(ShortcutsAnalyticEvent::shortcutChanged,
                        {{QStringLiteral("shortcut_name"), fdn::rawValue(field)},
                         {QStringLiteral("setting_name"), QStringLiteral("activation_type")},
                         {QStringLiteral("previous_value"), ShortcutsKit::rawValue(previous.activationType)},
                         {QStringLiteral("current_value"), ShortcutsKit::rawValue(next.activationType)}});
        });
}

void ShortcutsPageViewModel::clearShortcut(ShortcutsField field)
{
    ShortcutSetting setting = m_settingsState->setting(field);
    if (setting.keyCombo->isEmpty())
        return;
    const QString previous = setting.keyCombo->displayString(m_shortcutService->keyLabels());
    setting.keyCombo = ShortcutsKit::KeyCombo::empty();
    m_settingsState->setSetting(field, setting);
    if (m_shortcutConflict && m_shortcutConflict->field() == field)
        setShortcutConflict(std::nullopt);
    if (m_shortcutAdvisory && m_shortcutAdvisory->field() == field)
        setShortcutAdvisory(std::nullopt);
    fdn::spawn(fdn::mainExecutor(),
               [service = m_shortcutService, analytics = m_analyticsService, field, previous]() -> QCoro::Task<void> {
                   co_await service->clearShortcutSetting(field);
                   analytics->track(eventName(ShortcutsAnalyticEvent::shortcutChanged),
                                    {{QStringLiteral("shortcut_name"), fdn::rawValue(field)},
                                     {QStringLiteral("setting_name"), QStringLiteral("cleared")},
                                     {QStringLiteral("previous_value"), previous},
                                     {QStringLiteral("current_value"), QStringLiteral("unset")}});
               });
}

QCoro::Task<void> ShortcutsPageViewModel::resetAllShortcuts()
{
    cancelRecording();
    // Only copies past this point: the page may be gone when the reset returns.
    const auto service = m_shortcutService;
    const auto analytics = m_analyticsService;
    co_await service->resetAllShortcutSettings();
    analytics->track(eventName(ShortcutsAnalyticEvent::shortcutsReset),
                     {{QStringLiteral("source"), fdn::rawValue(ShortcutsResetSource::mainShortcuts)}});
}

QCoro::Task<ShortcutsPageViewModel::SaveOutcome> ShortcutsPageViewModel::saveSetting(ShortcutSetting setting,
                                                                                     ShortcutsField field)
{
    return save(m_shortcutService, std::move(setting), field);
}

void ShortcutsPageViewModel::scheduleAdvisoryDismissal()
{
    cancel(m_transientAdvisoryTask);
    m_transientAdvisoryTask = dismissal(m_clock, weak_from_this(),
                                        [](ShortcutsPageViewModel& vm) { vm.setShortcutAdvisory(std::nullopt); });
}

void ShortcutsPageViewModel::setShortcutConflict(std::optional<ShortcutsConflict> conflict)
{
    if (m_shortcutConflict == conflict)
        return;
    m_shortcutConflict = std::move(conflict);
    Q_EMIT shortcutConflictChanged();
    Q_EMIT messagesChanged();
}

void ShortcutsPageViewModel::setShortcutAdvisory(std::optional<ShortcutsAdvisory> advisory)
{
    if (m_shortcutAdvisory == advisory)
        return;
    m_shortcutAdvisory = std::move(advisory);
    Q_EMIT shortcutAdvisoryChanged();
    Q_EMIT messagesChanged();
}

void ShortcutsPageViewModel::setCurrentRecordingField(std::optional<ShortcutsField> field)
{
    if (m_currentRecordingField == field)
        return;
    m_currentRecordingField = field;
    Q_EMIT currentRecordingFieldChanged();
}

void ShortcutsPageViewModel::cancel(std::optional<fdn::AnyTask>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

void ShortcutsPageViewModel::track(ShortcutsAnalyticEvent event, QHash<QString, QString> properties) const
{
    m_analyticsService->track(eventName(event), properties);
}

void ShortcutsPageViewModel::startRecording(const QString& field)
{
    if (const auto parsed = fdn::fromRawValue<ShortcutsField>(field))
        startRecording(*parsed);
}

void ShortcutsPageViewModel::clearShortcut(const QString& field)
{
    if (const auto parsed = fdn::fromRawValue<ShortcutsField>(field))
        clearShortcut(*parsed);
}

void ShortcutsPageViewModel::changeActivationType(const QString& type, const QString& field)
{
    const auto parsedField = fdn::fromRawValue<ShortcutsField>(field);
    for (const ShortcutActivationType candidate :
         {ShortcutActivationType::hold, ShortcutActivationType::tap, ShortcutActivationType::doubleTap}) {
        if (parsedField && ShortcutsKit::rawValue(candidate) == type)
            changeActivationType(candidate, *parsedField);
    }
}

QString ShortcutsPageViewModel::conflictMessage(const QString& field) const
{
    const auto parsed = fdn::fromRawValue<ShortcutsField>(field);
    return parsed ? conflictMessage(*parsed).value_or(QString()) : QString();
}

QString ShortcutsPageViewModel::conflictID(const QString& field) const
{
    const auto parsed = fdn::fromRawValue<ShortcutsField>(field);
    const std::optional<QUuid> id = parsed ? conflictID(*parsed) : std::nullopt;
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

QVariantMap ShortcutsPageViewModel::rowInfo(const QString& field) const
{
    const auto parsed = fdn::fromRawValue<ShortcutsField>(field);
    if (!parsed)
        return {};
    const ShortcutSetting& setting = m_settingsState->setting(*parsed);
    QStringList types;
    for (const ShortcutActivationType type : setting.availableActivationTypes)
        types.append(ShortcutsKit::rawValue(type));
    const ShortcutsKit::SessionShortcutKeys keys = m_shortcutService->sessionKeys();
    return {{QStringLiteral("keys"), keys.keyCaps(setting.keyCombo)},
            {QStringLiteral("activationType"), ShortcutsKit::rawValue(setting.activationType)},
            {QStringLiteral("availableActivationTypes"), types},
            {QStringLiteral("isModifiable"), setting.isActivationModifiable},
            {QStringLiteral("isEmpty"), setting.keyCombo->isEmpty()},
            {QStringLiteral("isRecording"), m_currentRecordingField == *parsed},
            {QStringLiteral("bindText"), bindText(*parsed)},
            {QStringLiteral("isRecordable"), !keys.commandsBoundInDesktop()}};
}

QString ShortcutsPageViewModel::bindText(ShortcutsField field) const
{
    const ShortcutSetting& setting = m_settingsState->setting(field);
    if (!m_shortcutService->sessionKeys().unbound(setting.keyCombo))
        return {};
    // The commands `vorela --action` runs; the other shortcuts have none.
    static const std::pair<ShortcutsField, const char*> commands[] = {
        {ShortcutsField::play, "shortcuts.row.bind.read"},
        {ShortcutsField::screenshot, "shortcuts.row.bind.screenshot"},
        {ShortcutsField::handsFree, "shortcuts.row.bind.dictateToggle"},
        {ShortcutsField::pause, "shortcuts.row.bind.pauseToggle"},
        {ShortcutsField::holdToDict, "shortcuts.row.bind.holdToDictate"}};
    QString key = QStringLiteral("shortcuts.row.bind.none");
    for (const auto& [commanded, commandKey] : commands) {
        if (commanded == field)
            key = QString::fromLatin1(commandKey);
    }
    return text(key).replace(QStringLiteral("%@"),
                             Platform::Keyboard::shortcutSettingsPlace(Platform::Keyboard::desktopOf()));
}

bool ShortcutsPageViewModel::recordsInDesktopSettings() const
{
    return Platform::DesktopSession::sessionKind() == Platform::DesktopSession::SessionKind::wayland
        && !m_shortcutService->sessionKeys().commandsBoundInDesktop();
}

QString ShortcutsPageViewModel::text(const QString& key) const
{
    return shortcutsString(key, recordsInDesktopSettings());
}

void ShortcutsPageViewModel::resetAll()
{
    // Not stored: two clicks run two resets, each with its event.
    fdn::spawn(fdn::mainExecutor(), [weak = weak_from_this()]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        // Runs to the service's answer at once; the page need not live until it comes.
        QCoro::Task<void> reset = self->resetAllShortcuts();
        self.reset();
        co_await std::move(reset);
    });
}

ShortcutsFlow::ShortcutsFlow(std::shared_ptr<ShortcutsSettingsState> settingsState,
                             std::shared_ptr<ShortcutsShortcutServiceType> shortcutService,
                             std::shared_ptr<ShortcutsAnalyticsService> analyticsService,
                             std::shared_ptr<ShortcutsPageViewModel::Recorder> recorder, fdn::Clock* clock)
    : m_viewModel(ShortcutsPageViewModel::make(
        {settingsState, std::move(shortcutService), std::move(analyticsService), std::move(recorder), clock}))
    , m_settingsState(std::move(settingsState))
{
}

QQuickItem* ShortcutsFlow::createPage(QQmlEngine& engine) const
{
    static const QUrl page(QStringLiteral("qrc:/qt-project.org/imports/Vorela/ShortcutsFlow/ShortcutsPage.qml"));
    QQmlComponent component(&engine, page);
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(m_viewModel.get())}});
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        delete made;
        fdn::Logger(QStringLiteral("ShortcutsFlow"))
            .error("Shortcuts page could not be built", {{"error", component.errorString()}});
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

} // namespace ShortcutsFlow
