#pragma once
// One onboarding run: the stack of screens the user has passed (the last is on display), the
// answers and their storage, the next screen through phantom routing, back steps, progress along
// the projected path, checkpoints to resume at after a quit or a relaunch, the look-ahead preload
// and the three streams the onboarding shell follows. Main thread.

#include "OnboardingFlow/flow_error.h"
#include "OnboardingFlow/flow_graph.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/flow_graph_resolver.h"
#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_flow_configuration.h"
#include "OnboardingFlow/onboarding_node_view_builder.h"
#include "OnboardingFlow/user_personalization_model.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace OnboardingFlow {

class OnboardingFlowCoordinator final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasScreen READ hasScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(QString currentNodeID READ currentNodeID NOTIFY currentScreenChanged)
    Q_PROPERTY(bool currentShowsProgress READ currentShowsProgress NOTIFY currentScreenChanged)
    // The phase of the current screen's type, 0 to 3.
    Q_PROPERTY(int currentPhase READ currentPhase NOTIFY currentScreenChanged)
    Q_PROPERTY(int screenCount READ screenCount NOTIFY screenPathChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isFlowComplete READ isFlowComplete NOTIFY isFlowCompleteChanged)
    Q_PROPERTY(bool startupFailed READ startupFailed WRITE setStartupFailed NOTIFY startupFailedChanged)
    Q_PROPERTY(bool showResumeWelcome READ showResumeWelcome WRITE setShowResumeWelcome NOTIFY showResumeWelcomeChanged)
    Q_PROPERTY(bool hasPresentedError READ hasPresentedError NOTIFY presentedErrorChanged)
    Q_PROPERTY(QString presentedErrorMessage READ presentedErrorMessage NOTIFY presentedErrorChanged)
    // The error's case name, "nodeNotFound" for example; empty without one.
    Q_PROPERTY(QString presentedErrorCase READ presentedErrorCase NOTIFY presentedErrorChanged)
    Q_PROPERTY(bool didPresentWizardScreen READ didPresentWizardScreen NOTIFY didPresentWizardScreenChanged)

public:
    // Throws OnboardingFlowError (graphLoadFailed) when the configured graph does not decode.
    explicit OnboardingFlowCoordinator(OnboardingFlowConfiguration configuration, QObject* parent = nullptr);
    ~OnboardingFlowCoordinator() override;

    // Life cycle.
    QCoro::Task<void> start();
    QCoro::Task<void> retryStart();
    Q_INVOKABLE void continueAfterResumeWelcome();
    void endFlow(const QString& reason);

    // The root view: start and retry as tasks of their own, the current screen's view.
    Q_INVOKABLE void requestStart();
    Q_INVOKABLE void requestRetryStart();
    // The view of the current screen, owned by the coordinator until the next call; none without
    // a screen.
    Q_INVOKABLE QObject* makeCurrentView();
    std::unique_ptr<OnboardingNodeView> makeView(const ScreenNode& screen);
    Q_INVOKABLE void dismissError();

    const QList<ScreenNode>& screenPath() const { return m_screenPath; }
    std::optional<ScreenNode> currentScreen() const;
    bool hasScreen() const { return !m_screenPath.isEmpty(); }
    QString currentNodeID() const;
    bool currentShowsProgress() const;
    int currentPhase() const;
    int screenCount() const { return static_cast<int>(m_screenPath.size()); }
    bool didPresentWizardScreen() const { return m_didPresentWizardScreen; }
    double progress() const { return m_progress; }
    bool isFlowComplete() const { return m_isFlowComplete; }
    bool reauthMode() const { return m_reauthMode; }
    const std::optional<OnboardingFlowError>& presentedError() const { return m_presentedError; }
    bool hasPresentedError() const { return m_presentedError.has_value(); }
    QString presentedErrorMessage() const;
    QString presentedErrorCase() const { return m_presentedError ? m_presentedError->caseName() : QString(); }
    bool startupFailed() const { return m_startupFailed; }
    void setStartupFailed(bool failed);
    bool showResumeWelcome() const { return m_showResumeWelcome; }
    void setShowResumeWelcome(bool show);
    const UserPersonalizationModel& personalization() const { return m_personalization; }
    const FlowSessionState& flowSessionState() const { return m_flowSessionState; }
    bool isAdvancing() const { return m_isAdvancing; }
    const OnboardingNodeViewBuilder& viewBuilder() const { return *m_viewBuilder; }

    // The shell takes each stream once (single consumer).
    fdn::AsyncStream<bool>& flowCompleted() { return m_flowCompleted; }
    fdn::AsyncStream<bool>& dictationDemoActiveStream() { return m_dictationDemoActive; }
    fdn::AsyncStream<QString>& voiceSelectionStream() { return m_voiceSelection; }

    // The screens answer through these (the finish and back actions of their views).
    void handleNodeFinish(const ScreenNode& screen, const NodeFinishResult& result);
    void goBack();

    // Answers the screens before `checkpointID` on the way from the initial node.
    QCoro::Task<QList<ScreenNode>> rebuildBackStack(QString checkpointID);

Q_SIGNALS:
    void screenPathChanged();
    void currentScreenChanged();
    void progressChanged();
    void isFlowCompleteChanged();
    void startupFailedChanged();
    void showResumeWelcomeChanged();
    void presentedErrorChanged();
    void didPresentWizardScreenChanged();
    // The checkpoint of the screen just entered is stored.
    void checkpointStored(const QString& nodeID);

private:
    void track(OnboardingAnalyticEvent event, AnalyticsProperties properties = {});
    void trackScreen(OnboardingAnalyticEvent event, const ScreenNode& screen);
    void didEnterScreen(const ScreenNode& screen);
    void setScreenPath(QList<ScreenNode> path);
    void screenPathDidChange(const QString& previousCurrentID);
    void updatePersonalization(const UserPersonalizationModel& answers);
    QCoro::Task<void> advance(std::optional<QString> overrideNodeID);
    QCoro::Task<void> handleAdvanceError(OnboardingFlowError error, QString nodeID);
    QCoro::Task<void> skipToNextScreen(QString nodeID, OnboardingFlowError error);
    QCoro::Task<void> showScreen(ScreenNode next);
    QCoro::Task<void> updateProgress();
    QCoro::Task<void> showInitialNode(QString nodeID);
    void startFailed(const OnboardingFlowError& error);
    UserPersonalizationModel projectionPersonalization() const;
    void preloadAhead(const QString& nodeID);
    void emitDictationDemoActive(bool active);
    void emitVoiceSelection(bool force);
    void setPresentedError(std::optional<OnboardingFlowError> error);
    void setProgress(double progress);
    void setFlowComplete();
    void completeFlow();
    void prefetchVoiceAvatarsLater();

    OnboardingFlowGraph m_graph;
    QList<ScreenNode> m_screenPath;
    bool m_didPresentWizardScreen = false;
    double m_progress = 0;
    bool m_isFlowComplete = false;
    bool m_reauthMode = false;
    fdn::AsyncStream<bool> m_flowCompleted;
    std::optional<fdn::StreamContinuation<bool>> m_flowCompletedContinuation;
    fdn::AsyncStream<bool> m_dictationDemoActive;
    std::optional<fdn::StreamContinuation<bool>> m_dictationDemoActiveContinuation;
    bool m_lastEmittedDictationDemoActive = false;
    fdn::AsyncStream<QString> m_voiceSelection;
    std::optional<fdn::StreamContinuation<QString>> m_voiceSelectionContinuation;
    std::optional<QString> m_lastEmittedVoiceID;
    std::optional<OnboardingFlowError> m_presentedError;
    bool m_startupFailed = false;
    bool m_showResumeWelcome = false;
    UserPersonalizationModel m_personalization;
    std::optional<FlowGraphResolver> m_resolver;
    std::optional<FlowGraphResolver> m_projectionResolver;
    std::shared_ptr<OnboardingNodeViewBuilder> m_viewBuilder;
    std::shared_ptr<OnboardingReadingService> m_readingService;
    std::shared_ptr<OnboardingAnalyticsService> m_analyticsService;
    std::shared_ptr<OnboardingPathBox> m_pathBox;
    std::function<QStringList()> m_grantedPermissionsProvider;
    std::optional<QDateTime> m_onboardingStartDate;
    std::shared_ptr<OnboardingProgressPersistence> m_progressPersistence;
    fdn::TaskSlot m_preloadTask;
    bool m_isAdvancing = false;
    FlowSessionState m_flowSessionState;
    fdn::Clock* m_clock;
    QPointer<OnboardingNodeView> m_currentView;
};

} // namespace OnboardingFlow
