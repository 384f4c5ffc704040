#include "Dictation/Session/Orchestrator/tests/desktop_dictation_road.h"

#include "Dictation/Session/Orchestrator/dictation_clipboard_service.h"
#include "Dictation/Session/Orchestrator/dictation_sound_player.h"
#include "Dictation/Recognition/VoiceTyping/screen_context_capture.h"
#include "Dictation/Session/Orchestrator/tests/open_lid_recorder.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/DictationSessions/dictation_session_storage.h"
#include "Database/database_accessor.h"
#include "Dictation/Recognition/DictionarySnapshot/testing/fake_dictionary_snapshot_provider.h"
#include "Dictation/Contracts/EditCapture/testing/fake_edit_capture.h"
#include "Dictation/Recognition/OnDeviceSTT/offline_stt_session_provider.h"
#include "Dictation/Contracts/Results/testing/fake_result_processor.h"
#include "DictationSession/dictation_device_selection_strategy.h"
#include "Dictation/Making/cloud_stt_session_maker.h"
#include "Dictation/Making/dictation_session_factory.h"
#include "Dictation/Making/dictation_session_manager_maker.h"
#include "Dictation/Making/stt_session_service_maker.h"
#include "Dictation/Session/Executors/testing/dictation_road.h"
#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"
#include "Dictation/Making/testing/session_factory_doubles.h"
#include "Dictation/Input/Recording/testing/test_speech.h"
#include "Playback/testing/playback_fakes.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/remote_features.h"
#include "Telemetry/testing/fake_feature_flag_values_source.h"

#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_desktop_write_fixture.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include "Foundation/paths.h"

#include <QDir>
#include <QTemporaryDir>

namespace vorela::orchestrator_testing {

namespace Bus = Platform::Accessibility;
using namespace std::chrono_literals;

struct DesktopDictationRoad::State
{
    DesktopDictationRoadSetup setup;
    const QString userId = QStringLiteral("desktop-road-user");
    QTemporaryDir root;
    std::optional<fdn::paths::ScopedRootOverride> folders;
    std::optional<dictation_testing::TestUtterance> utterance;
    std::unique_ptr<Platform::ServiceFakes::VoiceTypingServiceFake> standIn;

    std::optional<QString> busAddress;
    std::shared_ptr<Bus::AtspiAccessibilityBus> bus = std::make_shared<Bus::AtspiAccessibilityBus>();
    std::unique_ptr<AccessibilityKit::AXProcessAccess> access;
    std::shared_ptr<AccessibilityKit::AXFrontmostApplicationTracker> frontmost =
        std::make_shared<AccessibilityKit::AXFrontmostApplicationTracker>(nullptr);
    std::unique_ptr<AccessibilityKit::AccessibilityKitComposition> composition;
    Bus::testing::TextTarget editor;
    std::optional<Bus::testing::AccessibleRef> field;

    std::shared_ptr<factory_testing::SignedInUserObserver> user =
        std::make_shared<factory_testing::SignedInUserObserver>();
    std::shared_ptr<DatabaseAccessor> accessor;
    std::shared_ptr<Platform::Clipboard::X11Clipboard> clipboard;
    std::shared_ptr<AppDictationOrchestrator> orchestrator;

    QString startDesktop();
    DictationOrchestratorServices services();
};

QString DesktopDictationRoad::State::startDesktop()
{
    busAddress = QCoro::waitFor(Bus::testing::AtspiTestClient::busAddress(1s));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !busAddress)
        return QStringLiteral("no DISPLAY or accessibility bus: run inside scripts/headless-desktop");
    access = std::make_unique<AccessibilityKit::AXProcessAccess>(
        bus, std::shared_ptr<Bus::AccessibilityEventSource>(bus, &bus->events()), fdn::mainExecutor(),
        fdn::SystemClock::instance(), std::make_shared<AccessibilityKit::AccessibilityTrustState>(true));

    QStringList arguments;
    if (!setup.initialFieldText.isEmpty())
        arguments << QStringLiteral("--text") << setup.initialFieldText;
    if (!editor.start(QStringLiteral(VORELA_GTK_TEXT_TARGET), arguments, QProcessEnvironment::systemEnvironment()))
        return QStringLiteral("the GTK3 target did not start");
    const std::optional<QString> window = QCoro::waitFor(
        editor.nextReport(QStringLiteral("window "), Bus::testing::startTimeout));
    if (!window || !Bus::testing::focusWindow(*window))
        return QStringLiteral("the GTK3 target's window did not show or take the focus");
    Bus::testing::AtspiTestClient atspi(*busAddress, 1s);
    const auto application = QCoro::waitFor(atspi.waitForApplication(editor.processId(), Bus::testing::startTimeout));
    if (application)
        field = QCoro::waitFor(atspi.waitForFocused(*application, Bus::testing::startTimeout));
    if (!field)
        return QStringLiteral("no focused GTK3 field on the bus: ") + atspi.lastError();

    const auto pid = qint32(editor.processId());
    frontmost->setFrontmostApplication(AccessibilityKit::AXFrontmostApplication{pid, std::nullopt});
    composition = AccessibilityKit::testing::grantedComposition(
        *access, frontmost,
        AccessibilityKit::desktopTextWriterFactory(
            *bus, access->immediate(), [tracker = frontmost] { return tracker->frontmostApplication(); },
            std::make_shared<Platform::Clipboard::X11Clipboard>(), Platform::Input::makeX11KeyboardInput()),
        AccessibilityKit::testing::pendingTreeSessions());
    composition->start();
    if (!AccessibilityKit::testing::pollUntil([&] { return composition->observation().currentFocus().pid == pid; },
                                              10s))
        return QStringLiteral("the accessibility composition did not follow the GTK3 field");
    return {};
}

DictationOrchestratorServices DesktopDictationRoad::State::services()
{
    user->userId = userId;
    const auto& dictation = user->interactor->dictation();
    dictation->soundEffects->set(setup.soundEffects);
    dictation->saveHistory->set(setup.saveHistory);
    // The process's own opener: the user's SQLite file under the temporary root.
    accessor = std::make_shared<DatabaseAccessor>(std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>());
    auto network = std::make_shared<playback::testing::FakeNetworkMonitor>();
    network->connected = !setup.onDevice;

    DictationSessionFactoryServices factory;
    factory.authIntegration = user;
    factory.databaseAccessor = accessor;
    factory.networkMonitor = network;
    factory.dictationSTTObservability = std::make_shared<DictationSTTObservability>();
    factory.appObservability = std::make_shared<DefaultAppObservability>(
        std::make_shared<testing::SpanRecordingTelemetry>());
    auto editCapture = std::make_shared<FakeEditCaptureService>();
    factory.dictationEditCaptureService = editCapture;
    if (setup.onDevice) {
        factory.offlineSessionProvider = std::make_shared<OfflineSTTSessionProvider>(
            parakeetModelsNeverLoaded(), Platform::SpeechRecognition::sharedPocketSphinxRecognizer());
    } else {
        factory.offlineSessionProvider = std::make_shared<factory_testing::RecordingOfflineProvider>();
    }
    factory.dictionarySnapshotProvider = std::make_shared<FakeDictionarySnapshotProvider>();
    const CloudSTTSessionServices cloud{.voiceTypingURL = standIn->url().toString(),
                                        .clientVersion = QStringLiteral("1.0 (1)"),
                                        .readSlots = std::make_shared<ScreenContextReadSlots>()};
    factory.sttServiceMaker = std::make_shared<STTSessionServiceMaker>(
        [cloud](CloudSTTSessionConfiguration configuration) { return makeVorelaCloudSession(configuration, cloud); });
    // The manager's own insertion, through the composition that follows the GTK3 field.
    factory.managerMaker = std::make_shared<DictationSessionManagerMaker>(accessibilityInsertion(
        [this]() -> AccessibilityKit::DictationAXServices& { return composition->dictationServices(); }));

    DictationOrchestratorServices s;
    s.sessionFactory = std::make_shared<DictationSessionFactory>(std::move(factory));
    s.remoteFeatures = std::make_shared<RemoteFeatures>(std::make_shared<FakeFeatureFlagValuesSource>());
    s.authIntegration = user;
    s.networkMonitor = network;
    s.dictationEditCaptureService = editCapture;
    s.audioService = std::make_shared<testing::RecordingPlaybackResumer>();
    s.appObservability = std::make_shared<testing::SpanRecordingTelemetry>();
    s.audioDucking = std::make_shared<testing::RecordingAudioDucking>();
    if (setup.soundEffects)
        s.soundPlayer = DictationSoundPlayer::create();
    else
        s.soundPlayer = std::make_shared<testing::RecordingSoundPlayer>();
    clipboard = std::make_shared<Platform::Clipboard::X11Clipboard>();
    s.clipboard = std::make_shared<DictationClipboardService>(clipboard);
    s.makeManagedRecorder = [makeRecorder = setup.makeRecorder] {
        return openLidManagedRecorder(makeRecorder ? makeRecorder : dictation_testing::desktopRecorders());
    };
    s.makeEventTracker = [] { return std::make_shared<testing::RecordingEventTracker>(); };
    s.makeFailureReporter = [] { return std::make_shared<testing::RecordingFailureReporter>(); };
    s.makeSpanTracker = [] { return std::make_shared<testing::RecordingSpanTracker>(); };
    s.makeResultProcessor = [](ResultProcessorCallbacks) { return std::make_shared<FakeResultProcessor>(); };
    const auto pid = qint32(editor.processId());
    s.frontmostApplication = [pid] {
        return std::optional<FrontmostApplicationInfo>(FrontmostApplicationInfo{
            QStringLiteral("vorela_gtk_text_target"), QStringLiteral("vorela_gtk_text_target"), pid});
    };
    s.signedInUserId = [this] { return user->userId; };
    s.didFinishOnboarding = [] { return true; };
    s.isSecureInputActive = [] { return false; };
    s.secureInputTargetDecision = [] { return screenshot::SecureInputTargetDecision{}; };
    s.microphoneAuthStatus = [] { return AudioRecordingKit::MicrophonePermissionStatus::granted; };
    s.requestMicrophoneAccess = []() -> QCoro::Task<bool> { co_return true; };
    return s;
}

DesktopDictationRoad::DesktopDictationRoad(DesktopDictationRoadSetup setup) : m_state(std::make_unique<State>())
{
    m_state->setup = std::move(setup);
}

DesktopDictationRoad::~DesktopDictationRoad()
{
    State& s = *m_state;
    s.orchestrator.reset();
    // The session log's finalize and the clipboard's restore run a moment after a teardown.
    waitUntil([] { return false; }, 300ms);
    if (s.composition)
        s.composition->stop();
    if (s.clipboard)
        s.clipboard->stop();
    // The observers' removal jobs the stop scheduled reach into the process access's lanes: they
    // run here, before those go.
    waitUntil([] { return false; }, 200ms);
}

QString DesktopDictationRoad::start()
{
    State& s = *m_state;
    if (dictation_testing::defaultSoundSource() != QStringLiteral("testmic"))
        return QStringLiteral("the default sound source is not \"testmic\": run inside scripts/headless-desktop");
    if (!s.root.isValid())
        return QStringLiteral("no temporary folder");
    s.folders.emplace(s.root.path());
    QString error;
    s.utterance = dictation_testing::makeUtterance(s.setup.spokenText, s.root.path(), &error);
    if (!s.utterance)
        return error;
    const QString token = QStringLiteral("token:") + s.userId;
    s.standIn = std::make_unique<Platform::ServiceFakes::VoiceTypingServiceFake>(
        [token](const QString& given) { return given == token; });
    s.standIn->setFinalText(s.setup.transcript);
    if (const QString desktop = s.startDesktop(); !desktop.isEmpty())
        return desktop;
    s.orchestrator = AppDictationOrchestrator::create(s.services());
    return {};
}

AppDictationOrchestrator& DesktopDictationRoad::orchestrator()
{
    return *m_state->orchestrator;
}

const QString& DesktopDictationRoad::userId() const
{
    return m_state->userId;
}

const DesktopDictationRoadSetup& DesktopDictationRoad::setup() const
{
    return m_state->setup;
}

bool DesktopDictationRoad::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return AccessibilityKit::testing::pollUntil(done, limit, {.eventsMs = 5, .sleepMs = 1});
}

DictationState::Case DesktopDictationRoad::stateCase()
{
    const DictationOrchestrator& contract = orchestrator();
    return contract.dictationSessionState().state().stateCase();
}

bool DesktopDictationRoad::waitForState(DictationState::Case state, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return stateCase() == state; }, limit);
}

bool DesktopDictationRoad::run(QCoro::Task<void> request, std::chrono::milliseconds limit)
{
    auto done = std::make_shared<bool>(false);
    auto body = [](QCoro::Task<void> inner, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        co_await std::move(inner);
        *out = true;
    };
    auto task = body(std::move(request), done);
    return waitUntil([&] { return *done; }, limit);
}

std::optional<QString> DesktopDictationRoad::run(QCoro::Task<QString> request, std::chrono::milliseconds limit)
{
    auto out = std::make_shared<std::optional<QString>>();
    auto body = [](QCoro::Task<QString> inner, std::shared_ptr<std::optional<QString>> result) -> QCoro::Task<void> {
        *result = co_await std::move(inner);
    };
    auto task = body(std::move(request), out);
    waitUntil([&] { return out->has_value(); }, limit);
    return *out;
}

QString DesktopDictationRoad::speak()
{
    // A lead of room silence, the sentence, a tail for the detector to close it.
    waitUntil([] { return false; }, 300ms);
    QString error;
    if (!dictation_testing::playIntoTestMicrophone(m_state->utterance->wavPath, &error))
        return error;
    waitUntil([] { return false; }, 800ms);
    return {};
}

QString DesktopDictationRoad::fieldText()
{
    Bus::testing::AtspiTestClient atspi(*m_state->busAddress, 1s);
    return QCoro::waitFor(atspi.text(*m_state->field)).value_or(QString());
}

QString DesktopDictationRoad::waitForFieldText(const QString& expected, std::chrono::milliseconds limit)
{
    QString text;
    waitUntil(
        [&] {
        text = fieldText();
        return text == expected;
        },
        limit);
    return text;
}

std::optional<DictationSession> DesktopDictationRoad::storedRow(const QUuid& sessionId)
{
    const DatabaseAccessor::DatabasePtr database = fdn::testing::runTask(m_state->accessor->database(userId()));
    DatabaseDictationSessionStorage rows(database, std::make_shared<NoOpDictationAudioFileStorage>());
    return fdn::testing::runTask(rows.loadSession(sessionId));
}

QString DesktopDictationRoad::chunkFolder(const QUuid& sessionId) const
{
    return DictationFolders::forUser(userId()).audio + QStringLiteral("/sessions/") + sessionFolderName(sessionId);
}

QString DesktopDictationRoad::logFile(const QUuid& sessionId) const
{
    return DictationSessionLogStorage::logFileURL(sessionId, userId());
}

} // namespace vorela::orchestrator_testing
