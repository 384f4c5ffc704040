// Where a field's text goes once edit capture watches it: the container's own entries over the
// loopback stand-ins, a signed-in user, analytics with a write key, the GTK3 text target and a
// Chromium textarea. A dictated marker is typed into the field, armed as the stop path arms it,
// corrected with a second marker through XTest; the session ends, its row is posted, the edit is
// analysed and the answered word stored. Both markers may then be found only in the analysis
// requests, the owner's database and the words of the dictionary analytics events: never in a
// capture row, a log line, another file, telemetry or another analytics event.
#include "Composition/accessibility_registrations.h"
#include "Composition/edit_capture_registrations.h"

#include "Analytics/analytics_service.h"
#include "Analytics/growth_book_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Authentication/Session/database_accessor_key.h"
#include "Composition/authentication_module_entry.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/app_database_schema.h"
#include "Database/database_accessor.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"
#include "Dictation/EditCapture/Arming/dictation_edit_capture_v2_service.h"
#include "Dictation/EditCapture/Front/dictation_edit_capture_service.h"
#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Dictation/EditCapture/Legacy/legacy_edit_capture_service.h"
#include "OnlineServiceStandIns/capture_report_fake.h"
#include "OnlineServiceStandIns/transcript_diff_service_fake.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"
#include "Telemetry/remote_features.h"
#include "Telemetry/testing/fake_feature_flag_values_source.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/accessibility_trust.h"
#include "AccessibilityKit/ax_capture_target.h"
#include "AppUI/tests/window_manager_session.h"
#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/stream_reading.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Input/keyboard_input.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vorela {
namespace {

namespace AX = AccessibilityKit;
namespace Bus = Platform::Accessibility;
namespace Fakes = Platform::ServiceFakes;
using namespace std::chrono_literals;

const QString dictatedMarker = QStringLiteral("zqxplumquartz");
const QString correctionMarker = QStringLiteral("Zqxovelmarch");
const QString bundleId = QStringLiteral("org.example.Text");

bool holdsMarker(const QString& text)
{
    return text.contains(QStringLiteral("plumquartz"), Qt::CaseInsensitive)
        || text.contains(QStringLiteral("ovelmarch"), Qt::CaseInsensitive);
}

bool holdsMarker(const QByteArray& bytes)
{
    return holdsMarker(QString::fromUtf8(bytes));
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s)
{
    return fdn::testing::waitUntil(done, timeout);
}

QString idTokenFor(const QString& subject)
{
    const QByteArray payload = QByteArrayLiteral("{\"sub\":\"") + subject.toUtf8() + QByteArrayLiteral("\"}");
    return QStringLiteral("h.")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".s");
}

QString analyticsText(const AnalyticsValue& value)
{
    if (const auto* text = std::get_if<QString>(&value.storage()))
        return *text;
    QString joined;
    if (const auto* object = value.object())
        for (const auto& [field, scalar] : *object)
            joined += field + QLatin1Char(':') + (scalar.string() ? *scalar.string() : QString()) + QLatin1Char(',');
    return joined;
}

QString telemetryText(const TelemetryEvent& event)
{
    QString text = event.name().rawValue;
    for (const auto& [key, value] : event.attributes()) {
        text += QLatin1Char(' ') + key.rawValue + QLatin1Char('=');
        if (value.string())
            text += *value.string();
        else if (value.stringArray())
            text += value.stringArray()->join(QLatin1Char(','));
    }
    return text;
}

class EditCapturePrivacyTest : public Bus::testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The frontmost application is the window manager's active window.
        appui_testing::startWindowManager(windowManager);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The desktop's bus is ours: reading other applications is granted.
        ASSERT_TRUE(Bus::testing::setAccessibilityEnabled(true));
        processAccessibilityAccess().trustState()->setGranted(true);
        // As the launch starts it: the observation centre follows the applications.
        processAccessibilityComposition().start();
        // The bus status arrives on the watcher's own thread: an arm attempt before it reads
        // "not trusted" and is never retried.
        ASSERT_TRUE(waitFor([] { return processAccessibilityComposition().trust()->recheckedAccessGranted(); }))
            << "the accessibility bus never reported itself enabled";
        logs = fdn::testing::processLogLines();
        ASSERT_TRUE(root.isValid());
        paths.emplace(root.path());
        diffService.setSuggestions(
            {Fakes::TranscriptDiffServiceFake::suggestion(dictatedMarker, correctionMarker, 0.9)});
        qputenv("VORELA_CAPTURE_REPORT_BASE_URL", reportService.baseUrl().toString().toUtf8());
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("VOICE_TYPING_HTTP_URL"),
                                              diffService.baseUrl().toString());
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("SEGMENT_WRITE_KEY"), QStringLiteral("test-write-key"));

        fixture.container.replaceInstance(authenticationModuleKey, authentication);
        fixture.observer->idToken = idTokenFor(uid);
        fixture.container.replaceInstance<AppObservability>(appObservabilityKey,
                                                            std::make_shared<DefaultAppObservability>(telemetry));
        fixture.container.replaceInstance(databaseAccessorKey, accessor);
        analytics->setBackend(analyticsBackend, QStringLiteral("1.0"), QStringLiteral("com.vorela.test"),
                              QStringLiteral("vendor"));
        fixture.container.replaceInstance(analyticsServiceKey, analytics);
        fixture.container.replaceInstance<RemoteFeatures>(remoteFeaturesKey, std::make_shared<RemoteFeatures>(flags));
    }

    void TearDown() override
    {
        if (autoLearn)
            autoLearn->stopObserving();
        autoLearn.reset();
        front.reset();
        fixture.container.reset();
        fdn::testing::runUntilIdle();
        fdn::Bundle::resetConfigForTesting();
        qunsetenv("VORELA_CAPTURE_REPORT_BASE_URL");
        windowManager.stop();
    }

    void useV2(bool enabled) { flags->setRemoteValue(RemoteFeatures::dictationCaptureV2Enabled.key, enabled); }

    void startServices()
    {
        front = fixture.container.resolve(dictationEditCaptureServiceKey);
        autoLearn = fixture.container.resolve(dictionaryAutoLearnServiceKey);
        autoLearn->startObserving();
        liveEdits = fdn::testing::collect(front->liveEdits());
        fdn::testing::runUntilIdle();
    }

    // The user's correction after the dictated text, once the pipeline has seen it.
    void correct()
    {
        type(QStringLiteral(" ") + correctionMarker);
        ASSERT_TRUE(waitFor([&] { return !liveEdits.empty() && liveEdits.back().edited.endsWith(correctionMarker); }))
            << reportedSoFar();
    }

    void type(const QString& text)
    {
        ASSERT_TRUE(fdn::testing::runTask(keyboard->perform({Platform::Input::KeyAction::type(text)}), {10s}));
    }

    // As the stop path does it: the route asked for during the commit, the boundary prepared just
    // before the paste on the writer's resolved target, the paste, then the route settled for arming.
    void dictate(SessionID session, const QString& text, std::int32_t pid, const QString& before)
    {
        front->routeSnapshot(session);
        AX::AXCaptureTargetRef target;
        if (const std::optional<AX::AXElementRef> element = AX::AXCaptureTarget::focusedElement(
                processAccessibilityAccess().immediate()))
            target = std::make_shared<const AX::AXCaptureTarget>(AX::AXCaptureTarget::resolve(
                *element, bundleId, std::nullopt, processAccessibilityAccess().immediate()));
        if (const std::optional<CaptureBoundaryPreparer> prepare = front->captureBoundaryPreparer(session))
            (*prepare)(target, text);
        type(text);
        const EditCaptureRouteSnapshot route = settleRouteForArming(*front, session);
        if (route.route == EditCaptureRoute::legacy) {
            // The field the insertion resolved, as the commit-stop passes it.
            std::optional<std::uint64_t> field;
            if (target)
                field = std::uint64_t(target->elementRef().elementHash());
            front->legacyService().arm(text, serverSessionId, pid, field, true);
            return;
        }
        DictationEditCaptureV2Servicing& v2 = front->v2Service();
        EditCaptureInsertionAnchor anchor;
        anchor.preInsertionValue = before;
        const std::uint64_t order = v2.takeNextArmOrder();
        std::optional<EditCaptureArmContext> context = v2.validatedArmContext(
            text, serverSessionId, session, route.captureWindowSeconds, bundleId, anchor, target, pid, order);
        ASSERT_TRUE(context) << "the arm was skipped";
        v2.enqueuePendingArm(std::move(*context));
    }

    void dictateCorrectAndSearch(std::int32_t pid, const QString& before);

    QList<DictionaryEntryRecord> storedWords()
    {
        DictationDictionaryStorage storage(fdn::testing::runTask(accessor->database(uid)));
        return fdn::testing::runTask(storage.loadEntries());
    }

    bool learned() { return !storedWords().isEmpty(); }

    // For a failure message: the log so far and what the analysis service received.
    std::string reportedSoFar() const
    {
        std::string all = "analysis requests: " + std::to_string(diffService.requests().size()) + "\n";
        for (const QString& line : logs->lines())
            all += line.toStdString() + "\n";
        return all;
    }

    // Every place a field's text must not reach, with what was found there.
    void expectMarkersOnlyWhereAllowed()
    {
        // The learned word's analytics event is sent after the word is stored, on its own queue.
        waitFor([&] { return analyticsBackend->hasEventStartingWith(QStringLiteral("Dictionary Word ")); });
        for (const Fakes::RecordedRequest& request : reportService.requests())
            EXPECT_FALSE(holdsMarker(request.body) || holdsMarker(request.path))
                << "capture row: " << request.body.toStdString();
        bool analysed = false;
        for (const Fakes::RecordedRequest& request : diffService.requests()) {
            EXPECT_FALSE(holdsMarker(request.path) || holdsMarker(request.query.toString()));
            for (auto header = request.headers.cbegin(); header != request.headers.cend(); ++header)
                EXPECT_FALSE(holdsMarker(header.value())) << header.key().toStdString();
            analysed = analysed || holdsMarker(request.body);
        }
        EXPECT_TRUE(analysed) << "the analysis request carries the edit: the search looks at the right bytes";

        for (const QString& line : logs->lines())
            EXPECT_FALSE(holdsMarker(line)) << "log: " << line.toStdString();
        for (const TelemetryEvent& event : telemetry->events)
            EXPECT_FALSE(holdsMarker(telemetryText(event))) << "telemetry: " << telemetryText(event).toStdString();
        bool wordEvent = false;
        for (const auto& event : analyticsBackend->events) {
            const bool dictionaryWord = event.name.startsWith(QStringLiteral("Dictionary Word "));
            for (const auto& [key, value] : event.properties) {
                const bool wordProperty = key == QStringLiteral("source_word") || key == QStringLiteral("target_word");
                if (dictionaryWord && wordProperty && holdsMarker(analyticsText(value))) {
                    wordEvent = true;
                    continue;
                }
                EXPECT_FALSE(holdsMarker(analyticsText(value)) || holdsMarker(key))
                    << "analytics: " << event.name.toStdString() << " " << key.toStdString();
            }
            EXPECT_FALSE(holdsMarker(event.name));
        }
        EXPECT_TRUE(wordEvent) << "the learned word reached analytics";

        // Journal, outboxes, diagnostics store and every other file under the application's folders;
        // only the owner's database (with its -wal and -shm) may hold the word.
        const QString owners = ownerDatabasePrefix();
        const QString ownerJobs = ownerEditOutboxFolder();
        bool inDatabase = false;
        QDirIterator files(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const bool holds = holdsMarker(file.readAll());
            if (!owners.isEmpty() && path.startsWith(owners)) {
                inDatabase = inDatabase || holds;
                continue;
            }
            // The owner's own edit jobs wait there, text and all, until analysed.
            if (path.startsWith(ownerJobs))
                continue;
            EXPECT_FALSE(holds) << "file: " << path.toStdString();
        }
        EXPECT_TRUE(inDatabase) << "the word is in the owner's database under " << owners.toStdString();
    }

    // The folder of the owner's edit jobs, which hold their texts until they are analysed.
    QString ownerEditOutboxFolder() const
    {
        return fdn::paths::appDataDirectory() + QStringLiteral("/CaptureV2/accounts/") + *sha256HexDigest(uid)
            + QLatin1Char('/');
    }

    // The owner's database file as the accessor opens it.
    QString ownerDatabasePrefix() const { return appDatabaseConfiguration(uid).databasePath(); }

    const QString uid = QStringLiteral("user-privacy");
    const QString serverSessionId = QStringLiteral("server-privacy");
    fdn::testing::WindowManager windowManager;
    std::shared_ptr<fdn::testing::CapturedLogLines> logs;
    QTemporaryDir root;
    std::optional<fdn::paths::ScopedRootOverride> paths;
    Fakes::CaptureReportFake reportService;
    Fakes::TranscriptDiffServiceFake diffService;
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(std::make_shared<AuthenticationModule::User>(
            uid, std::nullopt, std::nullopt, std::nullopt, false, false, nullptr));
    std::shared_ptr<DatabaseAccessor> accessor = std::make_shared<DatabaseAccessor>(users);
    // The app's interactor is the account module's, which the fixture's container hands out.
    std::shared_ptr<AuthenticationModule::Assembly> authentication = AuthenticationModule::assemblyWith(users);
    settings_testing::ObserverContainer fixture;
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<testing::RecordingAnalyticsBackend> analyticsBackend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<FakeFeatureFlagValuesSource> flags = std::make_shared<FakeFeatureFlagValuesSource>();
    std::unique_ptr<Platform::Input::KeyboardInput> keyboard = Platform::Input::makeX11KeyboardInput();
    std::shared_ptr<DictationEditCaptureService> front;
    std::shared_ptr<DictionaryAutoLearnService> autoLearn;
    fdn::testing::Collection<LiveEdit> liveEdits;
};

// Chromium on a local page whose textarea has the focus, with its accessibility on.
class ChromiumField
{
public:
    bool start()
    {
        const std::optional<QString> page = m_browser.writePage(
            QByteArrayLiteral(
                "<!doctype html><html><head><meta charset=\"utf-8\"><title>Field page</title></head><body>"
                "<textarea id=\"f\" rows=\"4\" cols=\"40\">Dear </textarea><script>const f = "
                "document.getElementById('f');"
                "function place() { f.focus(); f.setSelectionRange(5, 5); }"
                "place(); window.addEventListener('focus', place);</script></body></html>"),
            QStringLiteral("field.html"));
        if (!page || !m_browser.start(*page))
            return false;
        waitFor(
            [&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("Field page")});
            search.waitForFinished(5000);
            m_window = QString::fromUtf8(search.readAllStandardOutput()).trimmed().section(u'\n', 0, 0);
            return !m_window.isEmpty();
            },
            30s);
        if (m_window.isEmpty())
            return false;
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window});
        return true;
    }

    qint64 processId() const { return m_browser.processId(); }

private:
    Platform::Accessibility::testing::ChromiumLauncher m_browser;
    QString m_window;
};

// One v2 dictation into the focused field of process `pid`, which holds `before`: armed,
// corrected, ended, posted, analysed and learned, then searched for the markers.
void EditCapturePrivacyTest::dictateCorrectAndSearch(std::int32_t pid, const QString& before)
{
    const SessionID session = SessionID::make();
    dictate(session, dictatedMarker, pid, before);
    ASSERT_FALSE(HasFatalFailure());
    // The engine watches once its session is armed on the field.
    auto& v2 = dynamic_cast<DictationEditCaptureV2Service&>(front->v2Service());
    ASSERT_TRUE(waitFor([&] { return v2.sessions().size() == 1 && v2.pendingArmCount() == 0; })) << reportedSoFar();
    // The engine has found the witnessed text once it shows it as a live edit.
    ASSERT_TRUE(waitFor([&] { return !liveEdits.empty(); })) << reportedSoFar();
    correct();
    ASSERT_FALSE(HasFatalFailure());
    // The session ends as the next dictation's route change ends it.
    front->v2Service().disarm();

    ASSERT_TRUE(waitFor([&] { return !reportService.captureIds().isEmpty(); })) << "no capture row was posted";
    ASSERT_TRUE(waitFor([&] { return learned(); }, 20s)) << "no word was stored\n" << reportedSoFar();
    const QList<DictionaryEntryRecord> words = storedWords();
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(words[0].word, correctionMarker);
    ASSERT_FALSE(diffService.captureIds().isEmpty());
    EXPECT_EQ(diffService.captureIds().front(), reportService.captureIds().front());
    expectMarkersOnlyWhereAllowed();
}

TEST_F(EditCapturePrivacyTest, OnTheV2RouteTheMarkersReachOnlyTheAnalysisTheOwnersDatabaseAndTheWordEvents)
{
    useV2(true);
    startServices();
    const QString before = QStringLiteral("Dear ");
    Bus::testing::TextTarget target;
    const auto started = startFocused(
        target, {QStringLiteral("--text"), before, QStringLiteral("--caret"), QString::number(before.size())});
    ASSERT_TRUE(started);
    // Announced as the frontmost application by the window manager's activation.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), started->window});
    waitFor([] { return false; }, 500ms);
    dictateCorrectAndSearch(std::int32_t(target.processId()), before);
}

TEST_F(EditCapturePrivacyTest, InChromiumTheMarkersReachOnlyTheAnalysisTheOwnersDatabaseAndTheWordEvents)
{
    useV2(true);
    startServices();
    ChromiumField page;
    ASSERT_TRUE(page.start());
    // Chromium fills its tree in for a while after the page shows: the field is found once its
    // text reads back.
    const QString before = QStringLiteral("Dear ");
    ASSERT_TRUE(waitFor(
        [&] {
        const std::optional<AX::AXElementRef> focused = AX::AXCaptureTarget::focusedElement(
            processAccessibilityAccess().immediate());
        return focused && AX::AXCaptureTarget::text(*focused, processAccessibilityAccess().immediate()) == before;
        },
        20s))
        << [] {
        const auto f = AX::AXCaptureTarget::focusedElement(processAccessibilityAccess().immediate());
        if (!f)
            return std::string("no focused element");
        return "pid " + std::to_string(f->pid) + " text "
            + AX::AXCaptureTarget::text(*f, processAccessibilityAccess().immediate())
                  .value_or(QStringLiteral("<none>"))
                  .toStdString();
        }() << " browser " << page.processId();
    dictateCorrectAndSearch(std::int32_t(page.processId()), before);
}

TEST_F(EditCapturePrivacyTest, OnTheLegacyRouteTheMarkersReachOnlyTheAnalysisTheOwnersDatabaseAndTheWordEvents)
{
    useV2(false);
    startServices();
    Bus::testing::TextTarget target;
    ASSERT_TRUE(startFocused(target, {}));
    const SessionID session = SessionID::make();

    dictate(session, dictatedMarker, std::int32_t(target.processId()), QString());
    ASSERT_FALSE(HasFatalFailure());
    auto& legacy = dynamic_cast<LegacyEditCaptureService&>(front->legacyService());
    ASSERT_TRUE(waitFor([&] { return legacy.sessionCount() == 1 && !legacy.isArming(); })) << reportedSoFar();
    correct();
    ASSERT_FALSE(HasFatalFailure());
    legacy.finalizeAll();

    ASSERT_TRUE(waitFor([&] { return learned(); }, 20s)) << "no word was stored\n" << reportedSoFar();
    EXPECT_EQ(storedWords()[0].word, correctionMarker);
    EXPECT_TRUE(reportService.requests().empty()) << "the legacy route posts no capture row";
    expectMarkersOnlyWhereAllowed();
}

} // namespace
} // namespace vorela
