#include "DictationFlow/dictation_page_bindings.h"

#include "DictationFlow/dictation_flow_strings.h"

#include <cmath>

namespace DictationFlow {

QString microphoneWarningTitleKey(DictationMicrophoneWarning warning)
{
    switch (warning) {
    case DictationMicrophoneWarning::clamshellModeBuiltInMicrophone:
        return QStringLiteral("dictation.microphoneWarning.clamshell.title");
    case DictationMicrophoneWarning::mutedInputDevice:
        return QStringLiteral("dictation.microphoneWarning.muted.title");
    case DictationMicrophoneWarning::savedMicrophoneUnavailable:
        return QStringLiteral("dictation.microphoneWarning.savedUnavailable.title");
    case DictationMicrophoneWarning::microphonePermissionDenied:
        return QStringLiteral("dictation.microphoneWarning.permissionDenied.title");
    case DictationMicrophoneWarning::noInputDeviceAvailable:
        return QStringLiteral("dictation.microphoneWarning.noInputDevice.title");
    }
    return {};
}

QString microphoneWarningMessageKey(DictationMicrophoneWarning warning)
{
    switch (warning) {
    case DictationMicrophoneWarning::clamshellModeBuiltInMicrophone:
        return QStringLiteral("dictation.microphoneWarning.clamshell.message");
    case DictationMicrophoneWarning::mutedInputDevice:
        return QStringLiteral("dictation.microphoneWarning.muted.message");
    case DictationMicrophoneWarning::savedMicrophoneUnavailable:
        return QStringLiteral("dictation.microphoneWarning.savedUnavailable.message");
    case DictationMicrophoneWarning::microphonePermissionDenied:
        return QStringLiteral("dictation.microphoneWarning.permissionDenied.message");
    case DictationMicrophoneWarning::noInputDeviceAvailable:
        return QStringLiteral("dictation.microphoneWarning.noInputDevice.message");
    }
    return {};
}

int micCheckLitBars(float level)
{
    if (!(level > 0.0f))
        return 0;
    const float scaled = std::min(5.0f * level, 1.0f);
    int lit = 0;
    for (int i = 0; i < 15; ++i) {
        if (scaled > float(i) / 15.0f)
            ++lit;
    }
    return lit;
}

namespace {

const QString& sessionActiveReason()
{
    static const QString text = dictationString(QStringLiteral("dictation.settings.microphone.disabled.sessionActive"));
    return text;
}

const QString& savedUnavailableReason()
{
    static const QString text = dictationString(
        QStringLiteral("dictation.settings.microphone.disabled.savedUnavailable"));
    return text;
}

} // namespace

DictationPageBindings::~DictationPageBindings()
{
    m_historyCountTask.cancel();
}

void DictationPageBindings::setViewModel(DictationMainPageViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        return;
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        const DictationSettingsState* s = viewModel->settingsState().get();
        const auto notify = [this] { Q_EMIT changed(); };
        for (auto signal :
             {&DictationSettingsState::microphoneWarningChanged, &DictationSettingsState::isDictationActiveChanged,
              &DictationSettingsState::isSavedMicrophoneUnavailableChanged, &DictationSettingsState::engineChanged,
              &DictationSettingsState::availableEnginesChanged, &DictationSettingsState::pillModeChanged})
            m_connections.append(connect(s, signal, this, notify));
        m_connections.append(connect(viewModel, &DictationMainPageViewModel::historyCountChanged, this, notify));
        m_connections.append(
            connect(s, &DictationSettingsState::audioLevelChanged, this, &DictationPageBindings::audioLevelChanged));
        m_connections.append(connect(s, &DictationSettingsState::isDictationActiveChanged, this, [this] {
            if (m_micCheckShown && m_viewModel && m_viewModel->settingsState()->isDictationActive())
                m_viewModel->cancelMicCheck();
        }));
    }
    Q_EMIT viewModelChanged();
    Q_EMIT changed();
    Q_EMIT audioLevelChanged();
}

const DictationSettingsState* DictationPageBindings::state() const
{
    return m_viewModel ? m_viewModel->settingsState().get() : nullptr;
}

bool DictationPageBindings::hasMicrophoneWarning() const
{
    return state() && state()->microphoneWarning().has_value();
}

QString DictationPageBindings::microphoneWarningTitle() const
{
    return hasMicrophoneWarning() ? dictationString(microphoneWarningTitleKey(*state()->microphoneWarning()))
                                  : QString();
}

QString DictationPageBindings::microphoneWarningMessage() const
{
    return hasMicrophoneWarning() ? dictationString(microphoneWarningMessageKey(*state()->microphoneWarning()))
                                  : QString();
}

bool DictationPageBindings::microphonePickerEnabled() const
{
    return state() && !state()->isDictationActive();
}

QString DictationPageBindings::microphonePickerTooltip() const
{
    return state() && state()->isDictationActive() ? sessionActiveReason() : QString();
}

bool DictationPageBindings::testMicEnabled() const
{
    return state() && !state()->isDictationActive() && !state()->isSavedMicrophoneUnavailable();
}

QString DictationPageBindings::testMicTooltip() const
{
    if (!state())
        return {};
    if (state()->isDictationActive())
        return sessionActiveReason();
    if (state()->isSavedMicrophoneUnavailable())
        return savedUnavailableReason();
    return {};
}

bool DictationPageBindings::showsEngineRow() const
{
    return state() && state()->availableEngines().size() >= 2;
}

QStringList DictationPageBindings::engineNames() const
{
    QStringList names;
    if (state()) {
        for (DictationEngine engine : state()->availableEngines())
            names.append(displayName(engine));
    }
    return names;
}

int DictationPageBindings::engineIndex() const
{
    return state() ? int(state()->availableEngines().indexOf(state()->engine())) : -1;
}

QString DictationPageBindings::engineSubtitle() const
{
    const bool onDevice = state() && state()->engine() == DictationEngine::parakeetMultilingual;
    return dictationString(onDevice ? QStringLiteral("dictation.settings.engine.subtitle.onDevice")
                                    : QStringLiteral("dictation.settings.engine.subtitle"));
}

QStringList DictationPageBindings::pillModeNames() const
{
    QStringList names;
    for (DictationPillMode mode : allDictationPillModes())
        names.append(displayName(mode));
    return names;
}

int DictationPageBindings::pillModeIndex() const
{
    if (!state())
        return -1;
    const auto& modes = allDictationPillModes();
    return int(std::find(modes.begin(), modes.end(), state()->pillMode()) - modes.begin());
}

QVariant DictationPageBindings::clearHistorySubtitle() const
{
    if (!m_viewModel || !m_viewModel->historyCount())
        return {};
    return dictationFormat(QStringLiteral("dictation.settings.clearHistory.subtitle %lld"),
                           {QString::number(*m_viewModel->historyCount())});
}

bool DictationPageBindings::clearHistoryEnabled() const
{
    return m_viewModel && m_viewModel->historyCount().value_or(0) > 0;
}

QString DictationPageBindings::clearHistoryAlertMessage() const
{
    const std::int64_t count = m_viewModel ? m_viewModel->historyCount().value_or(0) : 0;
    return dictationFormat(QStringLiteral("dictation.settings.clearHistory.alert.message %lld"),
                           {QString::number(count)});
}

int DictationPageBindings::micCheckLitBars() const
{
    return state() ? DictationFlow::micCheckLitBars(state()->audioLevel()) : 0;
}

QString DictationStrings::text(const QString& key) const
{
    return dictationString(key);
}

template<typename F>
void DictationPageBindings::runLater(F body)
{
    if (!m_viewModel)
        return;
    fdn::spawn(fdn::mainExecutor(), [viewModel = m_viewModel, body = std::move(body)]() mutable -> QCoro::Task<void> {
        if (viewModel)
            co_await body(*viewModel);
    });
}

void DictationPageBindings::openDictionary()
{
    if (m_viewModel)
        m_viewModel->actions().yield(DictationFlowAction::navigateTo(DictationSubRoute::dictionary));
}

void DictationPageBindings::startMicCheck()
{
    if (m_viewModel)
        m_viewModel->startMicCheck();
}

void DictationPageBindings::finishMicCheck()
{
    if (m_viewModel)
        m_viewModel->finishMicCheck();
}

void DictationPageBindings::chooseEngine(int index)
{
    if (!state() || index < 0 || index >= state()->availableEngines().size())
        return;
    runLater([engine = state()->availableEngines()[index]](DictationMainPageViewModel& vm) {
        return vm.selectEngine(engine);
    });
}

void DictationPageBindings::choosePillMode(int index)
{
    const auto& modes = allDictationPillModes();
    if (index < 0 || index >= int(modes.size()))
        return;
    runLater([mode = modes[index]](DictationMainPageViewModel& vm) { return vm.selectPillMode(mode); });
}

void DictationPageBindings::setSoundEffectsEnabled(bool enabled)
{
    runLater([enabled](DictationMainPageViewModel& vm) { return vm.setSoundEffectsEnabled(enabled); });
}

void DictationPageBindings::setAutoCopyEnabled(bool enabled)
{
    runLater([enabled](DictationMainPageViewModel& vm) { return vm.setAutoCopyEnabled(enabled); });
}

void DictationPageBindings::setSaveHistoryEnabled(bool enabled)
{
    runLater([enabled](DictationMainPageViewModel& vm) { return vm.setSaveHistoryEnabled(enabled); });
}

void DictationPageBindings::resetPillPosition()
{
    runLater([](DictationMainPageViewModel& vm) -> QCoro::Task<void> {
        if (!vm.settingsState()->hasCustomPillPosition())
            co_return;
        const auto settings = vm.settingsService();
        const auto analytics = vm.analyticsService();
        co_await settings->resetPillPosition();
        analytics->track({eventName(DictationAnalyticEvent::dictation_settings_changed),
                          {{QStringLiteral("setting_name"), QStringLiteral("dictation_pill_position")},
                           {QStringLiteral("previous_value"), QStringLiteral("custom")},
                           {QStringLiteral("current_value"), QStringLiteral("default")},
                           {QStringLiteral("source"), QStringLiteral("settings")}}});
    });
}

void DictationPageBindings::confirmClearHistory()
{
    runLater([](DictationMainPageViewModel& vm) { return vm.clearHistory(); });
}

void DictationPageBindings::sectionShown()
{
    if (!m_viewModel)
        return;
    m_historyCountTask.cancel();
    m_historyCountTask = fdn::spawn(fdn::mainExecutor(),
                                    [viewModel = m_viewModel](std::stop_token stop) -> QCoro::Task<void> {
                                        if (!viewModel)
                                            co_return;
                                        const auto settings = viewModel->settingsService();
                                        const std::int64_t count = co_await settings->dictationHistoryCount();
                                        if (viewModel && !stop.stop_requested())
                                            viewModel->setHistoryCount(count);
                                    });
}

void DictationPageBindings::sectionHidden()
{
    m_historyCountTask.cancel();
}

void DictationPageBindings::micCheckShown()
{
    if (!m_viewModel)
        return;
    m_micCheckShown = true;
    if (m_viewModel->settingsState()->isDictationActive()) {
        m_viewModel->cancelMicCheck();
        return;
    }
    fdn::spawn(fdn::mainExecutor(), [audio = m_viewModel->audioService()]() -> QCoro::Task<void> {
        co_await audio->startLevelMonitoring();
    });
}

void DictationPageBindings::micCheckRemoved()
{
    if (!m_viewModel || !m_micCheckShown)
        return;
    m_micCheckShown = false;
    fdn::spawn(fdn::mainExecutor(),
               [audio = m_viewModel->audioService()]() -> QCoro::Task<void> { co_await audio->stopLevelMonitoring(); });
}

void DictationPageBindings::scrollToHistoryIfRequested()
{
    if (!m_viewModel || !m_viewModel->pendingHistoryScrollID())
        return;
    m_viewModel->setPendingHistoryScrollID(std::nullopt);
    fdn::spawn(fdn::mainExecutor(),
               [self = QPointer<DictationPageBindings>(this), &clock = m_clock]() -> QCoro::Task<void> {
                   co_await clock.sleepContinuous(historyScrollDelay);
                   if (self)
                       Q_EMIT self->historyScrollDue();
               });
}

} // namespace DictationFlow
