#include "OnboardingFlow/onboarding_flow_coordinator.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace OnboardingFlow {
namespace {

constexpr int phantomChainDepth = defaultMaxPhantomChainDepth;
constexpr int backStackPassLimit = 50;

// Case names and node ids only: a reason text could come from a changed file.
QString failureReason(const OnboardingFlowError& error)
{
    switch (error.errorCase()) {
    case OnboardingFlowError::Case::nodeNotFound:
    case OnboardingFlowError::Case::phantomEvaluationFailed:
    case OnboardingFlowError::Case::circularReference:
        return QStringLiteral("%1(%2)").arg(error.caseName(), error.subject());
    default:
        return error.caseName();
    }
}

// Any other failure reads as a graph that cannot be used.
OnboardingFlowError asFlowError(const std::exception& error)
{
    if (const auto* flow = dynamic_cast<const OnboardingFlowError*>(&error))
        return *flow;
    return OnboardingFlowError::graphLoadFailed(QString::fromUtf8(error.what()));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

AnalyticsProperties screenProperties(const ScreenNode& screen)
{
    return {{QStringLiteral("screen_type"), fdn::rawValue(screen.screenType)},
            {QStringLiteral("node_id"), screen.identifier},
            {QStringLiteral("screen_id"), screen.identifier}};
}

// The shortest text that reads back as the same float, with a digit after the point.
QString speedText(float value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

OnboardingFlowCoordinator::OnboardingFlowCoordinator(OnboardingFlowConfiguration configuration, QObject* parent)
    : QObject(parent)
    , m_reauthMode(configuration.reauthMode)
    , m_pathBox(std::make_shared<OnboardingPathBox>())
    , m_clock(configuration.clock ? configuration.clock : &fdn::defaultClock())
{
    const std::shared_ptr<OnboardingProgressPersistence> persistence = configuration.progressPersistence;
    const QByteArray& graphData = configuration.flowGraphData;

    // The stored progress belongs to the graph it was made on; another graph starts over.
    const std::optional<QByteArray> locked = persistence->loadLockedFlowGraph();
    if (!locked) {
        persistence->saveLockedFlowGraph(graphData);
    } else {
        bool same = *locked == graphData;
        if (same) {
            try {
                FlowGraphLoader{}.decode(*locked);
            } catch (const std::exception&) {
                same = false;
            }
        }
        if (!same) {
            if (std::optional<UserPersonalizationModel> stored = persistence->loadPersonalization()) {
                stored->lastCheckpointNodeID.reset();
                persistence->savePersonalization(*stored);
            }
            persistence->saveSessionState(FlowSessionState{});
            persistence->saveLockedFlowGraph(graphData);
        }
    }

    m_graph = FlowGraphLoader{}.decode(graphData);
    m_resolver.emplace(m_graph, PhantomNodeEvaluator(configuration.conditionProvider), phantomChainDepth);
    m_projectionResolver.emplace(
        m_graph,
        PhantomNodeEvaluator(std::make_shared<ProjectedPathConditionProvider>(configuration.conditionProvider)),
        phantomChainDepth);

    OnboardingNodeViewBuilder::Services services;
    services.voiceService = configuration.voiceService;
    services.voicePreviewService = configuration.voicePreviewService;
    services.authService = configuration.authenticationService;
    services.shortcutService = configuration.shortcutService;
    services.shortcutObservability = configuration.shortcutObservability;
    services.microphoneService = configuration.microphoneService;
    services.dictationService = configuration.dictationService;
    services.speedService = configuration.speedService;
    services.languageService = configuration.languageService;
    services.readingService = configuration.readingService;
    services.screenshotService = configuration.screenshotService;
    services.analyticsService = configuration.analyticsService;
    services.pathProvider = [box = m_pathBox] { return box->path(); };
    services.window = configuration.presentingWindow;
    services.onRequestRelaunch = configuration.onRequestRelaunch;
    services.accessibilityPermitting = configuration.accessibilityPermitting;
    services.permissionsServices = configuration.permissionsServices;
    services.clock = m_clock;
    services.dismissPlayer = configuration.dismissPlayer;
    m_viewBuilder = std::make_shared<OnboardingNodeViewBuilder>(std::move(services));

    m_readingService = configuration.readingService;
    m_analyticsService = configuration.analyticsService;
    m_grantedPermissionsProvider = configuration.grantedPermissionsProvider;
    m_progressPersistence = persistence;

    m_personalization = persistence->loadPersonalization().value_or(UserPersonalizationModel{});
    m_flowSessionState = persistence->loadSessionState().value_or(FlowSessionState{});

    auto completed = fdn::makeStream<bool>(fdn::Buffering::unbounded());
    m_flowCompleted = std::move(completed.stream);
    m_flowCompletedContinuation = completed.continuation;
    auto demo = fdn::makeStream<bool>(fdn::Buffering::unbounded());
    m_dictationDemoActive = std::move(demo.stream);
    m_dictationDemoActiveContinuation = demo.continuation;
    auto voices = fdn::makeStream<QString>(fdn::Buffering::unbounded());
    m_voiceSelection = std::move(voices.stream);
    m_voiceSelectionContinuation = voices.continuation;

    m_pathBox->setPath(onboardingPath(m_personalization.selectedUseCases));
    emitVoiceSelection(false);
}

OnboardingFlowCoordinator::~OnboardingFlowCoordinator()
{
    m_preloadTask.cancel();
    if (m_currentView)
        delete m_currentView.data();
}

std::optional<ScreenNode> OnboardingFlowCoordinator::currentScreen() const
{
    if (m_screenPath.isEmpty())
        return std::nullopt;
    return m_screenPath.last();
}

QString OnboardingFlowCoordinator::currentNodeID() const
{
    return m_screenPath.isEmpty() ? QString() : m_screenPath.last().identifier;
}

bool OnboardingFlowCoordinator::currentShowsProgress() const
{
    return !m_screenPath.isEmpty() && m_screenPath.last().showsProgress;
}

int OnboardingFlowCoordinator::currentPhase() const
{
    return m_screenPath.isEmpty() ? 0 : static_cast<int>(phase(m_screenPath.last().screenType));
}

QString OnboardingFlowCoordinator::presentedErrorMessage() const
{
    return m_presentedError ? m_presentedError->localizedDescription() : QString();
}

void OnboardingFlowCoordinator::setStartupFailed(bool failed)
{
    if (failed == m_startupFailed)
        return;
    m_startupFailed = failed;
    Q_EMIT startupFailedChanged();
}

void OnboardingFlowCoordinator::setShowResumeWelcome(bool show)
{
    if (show == m_showResumeWelcome)
        return;
    m_showResumeWelcome = show;
    Q_EMIT showResumeWelcomeChanged();
}

void OnboardingFlowCoordinator::setPresentedError(std::optional<OnboardingFlowError> error)
{
    if (error == m_presentedError)
        return;
    m_presentedError = std::move(error);
    Q_EMIT presentedErrorChanged();
}

void OnboardingFlowCoordinator::dismissError()
{
    setPresentedError(std::nullopt);
}

void OnboardingFlowCoordinator::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void OnboardingFlowCoordinator::track(OnboardingAnalyticEvent event, AnalyticsProperties properties)
{
    if (const std::optional<QString> path = onboardingPath(m_personalization.selectedUseCases))
        properties.insert(QStringLiteral("onboarding_path"), *path);
    const QString screenTypeKey = QStringLiteral("screen_type");
    if (!properties.contains(QStringLiteral("screen_name")) && properties.contains(screenTypeKey)) {
        if (const auto type = fdn::fromRawValue<ScreenNodeType>(properties.value(screenTypeKey))) {
            if (const std::optional<QString> name = analyticsScreenName(*type))
                properties.insert(QStringLiteral("screen_name"), *name);
        }
    }
    if (m_analyticsService)
        m_analyticsService->track(OnboardingAnalyticsEvent{readableName(event), properties});
}

void OnboardingFlowCoordinator::trackScreen(OnboardingAnalyticEvent event, const ScreenNode& screen)
{
    track(event, screenProperties(screen));
}

void OnboardingFlowCoordinator::updatePersonalization(const UserPersonalizationModel& answers)
{
    if (!(answers == m_personalization))
        m_personalization = answers;
    m_pathBox->setPath(onboardingPath(m_personalization.selectedUseCases));
}

void OnboardingFlowCoordinator::setScreenPath(QList<ScreenNode> path)
{
    const QString previous = currentNodeID();
    const bool changed = path != m_screenPath;
    m_screenPath = std::move(path);
    if (changed)
        Q_EMIT screenPathChanged();
    screenPathDidChange(previous);
}

void OnboardingFlowCoordinator::screenPathDidChange(const QString& previousCurrentID)
{
    emitDictationDemoActive(!m_screenPath.isEmpty() && m_screenPath.last().screenType == ScreenNodeType::dictationDemo);
    if (!m_didPresentWizardScreen && std::any_of(m_screenPath.begin(), m_screenPath.end(), [](const ScreenNode& s) {
            return s.identifier != authenticationNodeID;
        })) {
        m_didPresentWizardScreen = true;
        Q_EMIT didPresentWizardScreenChanged();
    }
    if (currentNodeID() != previousCurrentID || m_screenPath.isEmpty())
        Q_EMIT currentScreenChanged();
}

void OnboardingFlowCoordinator::didEnterScreen(const ScreenNode& screen)
{
    if (screen.isCheckpoint && !m_reauthMode) {
        UserPersonalizationModel answers = m_personalization;
        answers.lastCheckpointNodeID = screen.identifier;
        updatePersonalization(answers);
        m_progressPersistence->savePersonalization(m_personalization);
        m_progressPersistence->saveSessionState(m_flowSessionState);
        Q_EMIT checkpointStored(screen.identifier);
    }
    trackScreen(OnboardingAnalyticEvent::onboarding_screen_viewed, screen);
}

std::unique_ptr<OnboardingNodeView> OnboardingFlowCoordinator::makeView(const ScreenNode& screen)
{
    const QPointer<OnboardingFlowCoordinator> self(this);
    auto onFinish = [self, screen](NodeFinishResult result) {
        if (self)
            self->handleNodeFinish(screen, result);
    };
    std::function<void()> onBack;
    if (m_screenPath.size() >= 2) {
        onBack = [self] {
            if (self)
                self->goBack();
        };
    }
    return m_viewBuilder->makeNodeView(screen, std::move(onFinish), std::move(onBack), m_personalization,
                                       m_flowSessionState.isCompleted(screen.identifier));
}

QObject* OnboardingFlowCoordinator::makeCurrentView()
{
    if (m_currentView)
        m_currentView->deleteLater();
    m_currentView.clear();
    if (m_screenPath.isEmpty())
        return nullptr;
    std::unique_ptr<OnboardingNodeView> view = makeView(m_screenPath.last());
    view->setParent(this);
    m_currentView = view.release();
    return m_currentView.data();
}

void OnboardingFlowCoordinator::handleNodeFinish(const ScreenNode& screen, const NodeFinishResult& result)
{
    if (m_screenPath.isEmpty() || m_screenPath.last().identifier != screen.identifier || m_isAdvancing)
        return;
    m_isAdvancing = true;
    if (result.updatedPersonalization) {
        updatePersonalization(m_personalization.merging(*result.updatedPersonalization));
        m_progressPersistence->savePersonalization(m_personalization);
        emitVoiceSelection(result.updatedPersonalization->selectedVoiceID.has_value());
    }
    m_flowSessionState.markCompleted(screen.identifier);
    trackScreen(OnboardingAnalyticEvent::onboarding_step_completed, screen);
    if (m_reauthMode && screen.identifier == authenticationNodeID) {
        m_isAdvancing = false;
        endFlow(QStringLiteral("reauth_completed"));
        return;
    }
    fdn::spawn(fdn::mainExecutor(),
               [self = QPointer(this), override = result.overrideNextNodeID]() -> QCoro::Task<void> {
                   if (!self)
                       co_return;
                   auto advanceCall = [&] { return self->advance(override); };
                   co_await fdn::attempt(advanceCall);
                   if (self)
                       self->m_isAdvancing = false;
               });
}

QCoro::Task<void> OnboardingFlowCoordinator::advance(std::optional<QString> overrideNodeID)
{
    if (m_screenPath.isEmpty())
        co_return;
    const QString currentID = m_screenPath.last().identifier;
    const QPointer<OnboardingFlowCoordinator> self(this);
    std::optional<ScreenNode> next;
    std::optional<OnboardingFlowError> failure;
    const FlowGraphResolver resolver = *m_resolver;
    try {
        next = co_await resolver.nextScreen(currentID, overrideNodeID, m_personalization);
    } catch (const std::exception& error) {
        failure = asFlowError(error);
    }
    if (!self)
        co_return;
    if (failure) {
        track(OnboardingAnalyticEvent::onboarding_next_node_failed,
              {{QStringLiteral("node_id"), currentID}, {QStringLiteral("failure_reason"), failureReason(*failure)}});
        co_await handleAdvanceError(*failure, currentID);
        co_return;
    }
    if (!next) {
        endFlow(QStringLiteral("completed"));
        co_return;
    }
    co_await showScreen(*next);
}

QCoro::Task<void> OnboardingFlowCoordinator::showScreen(ScreenNode next)
{
    preloadAhead(next.identifier);
    if (next.shouldClearStack) {
        m_viewBuilder->clearViewModelCache();
        m_flowSessionState = FlowSessionState{};
        setScreenPath({next});
    } else {
        QList<ScreenNode> path = m_screenPath;
        path.append(next);
        setScreenPath(std::move(path));
    }
    didEnterScreen(next);
    co_await updateProgress();
}

QCoro::Task<void> OnboardingFlowCoordinator::handleAdvanceError(OnboardingFlowError error, QString nodeID)
{
    switch (error.recoveryStrategy()) {
    case RecoveryStrategy::useFallback:
        setPresentedError(error);
        break;
    case RecoveryStrategy::continueWithoutAudio:
        setPresentedError(std::nullopt);
        break;
    case RecoveryStrategy::abort:
        setPresentedError(error);
        endFlow(QStringLiteral("aborted"));
        break;
    case RecoveryStrategy::skipToNext:
        co_await skipToNextScreen(nodeID, error);
        break;
    }
}

QCoro::Task<void> OnboardingFlowCoordinator::skipToNextScreen(QString nodeID, OnboardingFlowError error)
{
    const QPointer<OnboardingFlowCoordinator> self(this);
    const FlowGraphResolver resolver = *m_resolver;
    const UserPersonalizationModel empty;
    std::optional<ScreenNode> second;
    bool ends = false;
    bool failed = false;
    try {
        const std::optional<ScreenNode> first = co_await resolver.nextScreen(nodeID, std::nullopt, empty);
        if (!first)
            ends = true;
        else {
            second = co_await resolver.nextScreen(first->identifier, std::nullopt, empty);
            ends = !second;
        }
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        setPresentedError(error);
        co_return;
    }
    if (ends) {
        endFlow(QStringLiteral("completed"));
        co_return;
    }
    co_await showScreen(*second);
}

UserPersonalizationModel OnboardingFlowCoordinator::projectionPersonalization() const
{
    UserPersonalizationModel answers = m_personalization;
    if (answers.selectedUseCases.isEmpty())
        answers.selectedUseCases = {dictateUseCase, listenUseCase};
    return answers;
}

QCoro::Task<void> OnboardingFlowCoordinator::updateProgress()
{
    if (m_screenPath.isEmpty()) {
        setProgress(0);
        co_return;
    }
    const QString currentID = m_screenPath.last().identifier;
    const QPointer<OnboardingFlowCoordinator> self(this);
    const FlowGraphResolver resolver = *m_projectionResolver;
    const QList<ScreenNode> projected = co_await resolver.projectedPath(projectionPersonalization(),
                                                                        projectedPathStepLimit);
    if (!self || m_screenPath.isEmpty() || m_screenPath.last().identifier != currentID || projected.size() < 2)
        co_return;
    const auto found = std::find_if(projected.begin(), projected.end(),
                                    [&](const ScreenNode& s) { return s.identifier == currentID; });
    if (found == projected.end())
        co_return;
    const auto index = std::distance(projected.begin(), found);
    setProgress(static_cast<double>(index) / static_cast<double>(projected.size() - 1));
}

void OnboardingFlowCoordinator::goBack()
{
    if (m_screenPath.size() < 2)
        return;
    const ScreenNode leaving = m_screenPath.last();
    trackScreen(OnboardingAnalyticEvent::onboarding_back_navigation, leaving);
    const auto available = static_cast<std::int64_t>(m_screenPath.size() - 1);
    const std::int64_t count = std::clamp<std::int64_t>(leaving.numberOfScreensToPop.value_or(1), 1, available);
    QList<ScreenNode> path = m_screenPath;
    path.remove(path.size() - count, count);
    setScreenPath(std::move(path));
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this)]() -> QCoro::Task<void> {
        if (self)
            co_await self->updateProgress();
    });
}

void OnboardingFlowCoordinator::preloadAhead(const QString& nodeID)
{
    // The task keeps copies: it never needs the coordinator.
    m_preloadTask.replace(fdn::mainExecutor(),
                          [resolver = *m_resolver, reading = m_readingService, nodeID,
                           builder = m_viewBuilder](std::stop_token token) -> QCoro::Task<void> {
                              std::optional<ScreenNode> next;
                              try {
                                  next = co_await resolver.nextScreen(nodeID, std::nullopt, UserPersonalizationModel{});
                              } catch (...) {
                                  co_return;
                              }
                              if (!next || token.stop_requested())
                                  co_return;
                              if (next->screenType == ScreenNodeType::voicePicker)
                                  fdn::spawn(fdn::mainExecutor(), [builder]() -> QCoro::Task<void> {
                                      co_await builder->prefetchVoiceAvatars();
                                  });
                              if (reading) {
                                  QList<PreloadItem> items;
                                  items.append(PreloadItem{next->identifier, QString()});
                                  auto preloadCall = [&] { return reading->preload(std::move(items)); };
                                  co_await fdn::attempt(preloadCall);
                              }
                          });
}

void OnboardingFlowCoordinator::emitDictationDemoActive(bool active)
{
    if (active == m_lastEmittedDictationDemoActive)
        return;
    m_lastEmittedDictationDemoActive = active;
    if (m_dictationDemoActiveContinuation)
        m_dictationDemoActiveContinuation->yield(active);
}

void OnboardingFlowCoordinator::emitVoiceSelection(bool force)
{
    const std::optional<QString>& voice = m_personalization.selectedVoiceID;
    if (!voice || voice->isEmpty())
        return;
    if (!force && voice == m_lastEmittedVoiceID)
        return;
    m_lastEmittedVoiceID = voice;
    if (m_voiceSelectionContinuation)
        m_voiceSelectionContinuation->yield(*voice);
}

// ---- Life cycle -------------------------------------------------------------------------------

void OnboardingFlowCoordinator::requestStart()
{
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this)]() -> QCoro::Task<void> {
        if (self)
            co_await self->start();
    });
}

void OnboardingFlowCoordinator::requestRetryStart()
{
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this)]() -> QCoro::Task<void> {
        if (self)
            co_await self->retryStart();
    });
}

QCoro::Task<void> OnboardingFlowCoordinator::start()
{
    if (!m_screenPath.isEmpty() || m_startupFailed)
        co_return;
    m_onboardingStartDate = m_clock->wallNow();
    const std::optional<QString> checkpoint = m_personalization.lastCheckpointNodeID;
    if (!checkpoint || m_reauthMode) {
        track(OnboardingAnalyticEvent::onboarding_started, {{QStringLiteral("is_resume"), boolText(false)}});
        // Signing in again ends the run at the sign-in screen: the screens before it would ask
        // for answers nobody keeps, so it comes first.
        if (m_reauthMode && m_graph.node(authenticationNodeID))
            co_await showInitialNode(authenticationNodeID);
        else
            co_await showInitialNode(m_graph.initialNodeID);
        co_return;
    }

    const QPointer<OnboardingFlowCoordinator> self(this);
    const FlowGraphResolver resolver = *m_resolver;
    std::optional<ScreenNode> resolved;
    if (const OnboardingNode* node = m_graph.node(*checkpoint)) {
        auto resolveCall = [&] { return resolver.resolve(*node, m_personalization); };
        auto resolveAttempt = co_await fdn::attempt(resolveCall);
        std::move(resolveAttempt).into(resolved);
    }
    if (!self)
        co_return;
    if (!resolved) {
        track(OnboardingAnalyticEvent::onboarding_checkpoint_stale, {{QStringLiteral("node_id"), *checkpoint}});
        track(OnboardingAnalyticEvent::onboarding_started, {{QStringLiteral("is_resume"), boolText(false)}});
        UserPersonalizationModel answers = m_personalization;
        answers.lastCheckpointNodeID.reset();
        updatePersonalization(answers);
        m_flowSessionState = FlowSessionState{};
        m_progressPersistence->savePersonalization(m_personalization);
        co_await showInitialNode(m_graph.initialNodeID);
        co_return;
    }

    QList<ScreenNode> path = co_await rebuildBackStack(*checkpoint);
    if (!self)
        co_return;
    path.append(*resolved);
    const bool atWelcome = *checkpoint == welcomeNodeID;
    // The greeting is up before the resumed screen arrives, so that screen never shows (nor
    // reaches a screen reader) first and then fades away behind it.
    setShowResumeWelcome(!atWelcome);
    setScreenPath(std::move(path));
    track(OnboardingAnalyticEvent::onboarding_checkpoint_restored, {{QStringLiteral("node_id"), *checkpoint}});
    track(OnboardingAnalyticEvent::onboarding_started, {{QStringLiteral("is_resume"), boolText(!atWelcome)}});
    didEnterScreen(*resolved);
    co_await updateProgress();
    if (self)
        prefetchVoiceAvatarsLater();
}

QCoro::Task<void> OnboardingFlowCoordinator::showInitialNode(QString nodeID)
{
    const QPointer<OnboardingFlowCoordinator> self(this);
    const FlowGraphResolver resolver = *m_resolver;
    std::optional<ScreenNode> first;
    std::optional<OnboardingFlowError> failure;
    try {
        const OnboardingNode* node = m_graph.node(nodeID);
        if (!node)
            throw OnboardingFlowError::nodeNotFound(nodeID);
        first = co_await resolver.resolve(*node, m_personalization);
    } catch (const std::exception& error) {
        failure = asFlowError(error);
    }
    if (!self)
        co_return;
    if (failure) {
        startFailed(*failure);
        co_return;
    }
    setScreenPath({*first});
    didEnterScreen(*first);
    co_await updateProgress();
    if (self)
        prefetchVoiceAvatarsLater();
}

void OnboardingFlowCoordinator::startFailed(const OnboardingFlowError& error)
{
    track(OnboardingAnalyticEvent::onboarding_graph_load_failed,
          {{QStringLiteral("failure_reason"), failureReason(error)}});
    setStartupFailed(true);
    setPresentedError(error);
}

void OnboardingFlowCoordinator::prefetchVoiceAvatarsLater()
{
    fdn::spawn(fdn::mainExecutor(),
               [builder = m_viewBuilder]() -> QCoro::Task<void> { co_await builder->prefetchVoiceAvatars(); });
}

QCoro::Task<QList<ScreenNode>> OnboardingFlowCoordinator::rebuildBackStack(QString checkpointID)
{
    const FlowGraphResolver resolver = *m_resolver;
    const OnboardingFlowGraph graph = m_graph;
    const UserPersonalizationModel answers = m_personalization;
    QList<ScreenNode> path;
    QString current = graph.initialNodeID;
    if (current == checkpointID)
        co_return path;
    for (int pass = 0; pass < backStackPassLimit; ++pass) {
        const OnboardingNode* node = graph.node(current);
        if (!node || !node->asScreen() || !node->asScreen()->childNodeID)
            co_return path;
        const OnboardingNode* child = graph.node(*node->asScreen()->childNodeID);
        if (!child)
            co_return path;
        std::optional<ScreenNode> next;
        auto resolveIfRoutedCall = [&] { return resolver.resolveIfRouted(*child, answers); };
        auto resolveIfRoutedAttempt = co_await fdn::attempt(resolveIfRoutedCall);
        std::move(resolveIfRoutedAttempt).into(next);
        if (!next)
            co_return path;
        if (next->shouldClearStack) {
            path.clear();
        } else {
            try {
                path.append(co_await resolver.resolve(*node, answers));
            } catch (...) {
            }
        }
        current = next->identifier;
        if (current == checkpointID)
            co_return path;
    }
    co_return path;
}

void OnboardingFlowCoordinator::continueAfterResumeWelcome()
{
    if (!m_showResumeWelcome)
        return;
    track(OnboardingAnalyticEvent::onboarding_button_clicked,
          {{QStringLiteral("button_name"), QStringLiteral("resume_welcome_continue")}});
    setShowResumeWelcome(false);
}

QCoro::Task<void> OnboardingFlowCoordinator::retryStart()
{
    setStartupFailed(false);
    setPresentedError(std::nullopt);
    setScreenPath({});
    m_viewBuilder->clearViewModelCache();
    m_flowSessionState = FlowSessionState{};
    co_await start();
}

void OnboardingFlowCoordinator::endFlow(const QString& reason)
{
    if (m_isFlowComplete)
        return;
    if (reason == u"completed")
        completeFlow();
    else
        track(OnboardingAnalyticEvent::onboarding_ended, {{QStringLiteral("end_reason"), reason}});
    setFlowComplete();
}

void OnboardingFlowCoordinator::completeFlow()
{
    const QSet<QString>& completed = m_flowSessionState.completedNodeIDs;
    AnalyticsProperties properties{
        {QStringLiteral("screens_completed"), QString::number(completed.size())},
        {QStringLiteral("dictation_demo_completed"), boolText(completed.contains(QStringLiteral("dictation_demo")))},
        {QStringLiteral("tts_demo_completed"), boolText(completed.contains(QStringLiteral("listening_demo")))},
    };
    if (m_onboardingStartDate) {
        const qint64 ms = m_onboardingStartDate->msecsTo(m_clock->wallNow());
        properties.insert(QStringLiteral("duration_ms"), QString::number(ms));
    }
    if (m_personalization.selectedVoiceName)
        properties.insert(QStringLiteral("selected_voice_name"), *m_personalization.selectedVoiceName);
    if (m_personalization.selectedSpeedFactor)
        properties.insert(QStringLiteral("speedFactor"), speedText(*m_personalization.selectedSpeedFactor));
    if (m_grantedPermissionsProvider) {
        const QStringList granted = m_grantedPermissionsProvider();
        if (!granted.isEmpty())
            properties.insert(QStringLiteral("granted_permissions"), granted.join(QLatin1Char(',')));
    }
    track(OnboardingAnalyticEvent::onboarding_completed, properties);
}

void OnboardingFlowCoordinator::setFlowComplete()
{
    const bool changed = !m_isFlowComplete;
    m_isFlowComplete = true;
    if (changed)
        Q_EMIT isFlowCompleteChanged();
    if (!m_reauthMode)
        m_progressPersistence->clear();
    emitDictationDemoActive(false);
    if (m_flowCompletedContinuation) {
        m_flowCompletedContinuation->yield(true);
        m_flowCompletedContinuation->finish();
    }
    if (m_dictationDemoActiveContinuation)
        m_dictationDemoActiveContinuation->finish();
    if (m_voiceSelectionContinuation)
        m_voiceSelectionContinuation->finish();
}

} // namespace OnboardingFlow
