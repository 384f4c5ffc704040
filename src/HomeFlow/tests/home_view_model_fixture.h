#pragma once
// A Home view model over the contract doubles, the fake desktop and a fake clock.

#include "HomeFlow/home_view_model.h"
#include "HomeFlow/testing/fake_home_desktop_services.h"
#include "HomeFlow/testing/home_service_doubles.h"
#include "ShortcutsKit/testing/key_labels.h"

#include "Platform/Browser/fake_web_browser.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace HomeFlow::testing {

inline QUuid uuidOf(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Day `day` of March 2025 at `hour`:`minute`, local time.
inline QDateTime localTime(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute));
}

inline HomeDictationSession dictation(int n, const QDateTime& startedAt, const QString& text = QStringLiteral("words"),
                                      QList<QUrl> chunks = {}, std::optional<QUrl> audio = std::nullopt)
{
    HomeDictationSessionFields fields;
    fields.id = uuidOf(n);
    fields.startedAt = startedAt;
    fields.transcriptionText = text;
    fields.transcriptionState = HomeTranscriptionState::available;
    fields.wordCount = 1;
    fields.audioChunkURLs = std::move(chunks);
    fields.audioFileURL = std::move(audio);
    return HomeDictationSession(std::move(fields));
}

inline HomeTTSSession listening(int n, const QDateTime& startedAt, const QString& text = QStringLiteral("read aloud"))
{
    return HomeTTSSession(uuidOf(n), startedAt, text);
}

inline QString propertyText(const HomeAnalyticsEvent& event, const char* key)
{
    return event.properties.value(QString::fromLatin1(key)).stringValue();
}

class HomeViewModelTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        logs = fdn::testing::processLogLines();
        ASSERT_TRUE(storage.isValid());
        desktop.clock = &clock;
        desktop.recordingPlayers = players;
        desktop.savePanel = savePanel;
        desktop.pasteboard = pasteboard;
        desktop.webBrowser = browser;
        desktop.keyLabels = ShortcutsKit::testing::usKeyLabels();
        desktop.webApplicationHost = QStringLiteral("app.example.test");
        const QString root = QDir(storage.path()).canonicalPath();
        desktop.isInsideStorage = [root](const QString& path) {
            return QFileInfo(path).canonicalFilePath().startsWith(root + QLatin1Char('/'));
        };
    }

    void TearDown() override
    {
        viewModel.reset();
        timeline->releaseAll();
        fdn::testing::runUntilIdle(clock);
    }

    void make(bool libraryEligible = false)
    {
        viewModel = std::make_unique<HomeViewModel>(timeline, defaults, handsFree, hold, listen, issues, navigation,
                                                    bridge, tts, analytics, libraryEligible, desktop);
        // Lets the cache warm-up ask before the test does anything.
        drain();
    }

    void drain() { fdn::testing::runUntilIdle(clock); }

    template<typename R>
    R run(QCoro::Task<R> task)
    {
        return fdn::testing::runTask(std::move(task),
                                     fdn::testing::Guard{std::chrono::milliseconds(5000), false, &clock});
    }

    // Stores `count` dictation sessions, one a minute back from noon of 20 March.
    void storeDictation(int count, int firstId = 1)
    {
        for (int i = 0; i < count; ++i)
            timeline->dictationSessions.append(dictation(firstId + i, localTime(20, 12).addSecs(-60 * i)));
    }

    QStringList fetches() const { return timeline->calls.filter(QStringLiteral("fetchFilteredTimeline")); }
    bool logged(const QString& text) const
    {
        for (const QString& line : logs->lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    QTemporaryDir storage;
    std::shared_ptr<fdn::testing::CapturedLogLines> logs;
    std::shared_ptr<FakeHomeTimelineService> timeline = std::make_shared<FakeHomeTimelineService>();
    std::shared_ptr<FakeHomeUserDefaults> defaults = std::make_shared<FakeHomeUserDefaults>();
    std::shared_ptr<RecordingHomeAnalyticsService> analytics = std::make_shared<RecordingHomeAnalyticsService>();
    std::shared_ptr<RecordingHomeIssueReportingService> issues = std::make_shared<RecordingHomeIssueReportingService>();
    std::shared_ptr<RecordingHomeSettingsNavigationService> navigation =
        std::make_shared<RecordingHomeSettingsNavigationService>();
    std::shared_ptr<FakeHomeDictationBridge> bridge = std::make_shared<FakeHomeDictationBridge>();
    std::shared_ptr<FakeHomeTTSSessionService> tts = std::make_shared<FakeHomeTTSSessionService>();
    std::shared_ptr<FakeRecordingPlayerFactory> players = std::make_shared<FakeRecordingPlayerFactory>();
    std::shared_ptr<FakeSavePanel> savePanel = std::make_shared<FakeSavePanel>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<Platform::FakeWebBrowser> browser = std::make_shared<Platform::FakeWebBrowser>();
    ShortcutsKit::ShortcutSetting handsFree;
    ShortcutsKit::ShortcutSetting hold;
    ShortcutsKit::ShortcutSetting listen;
    HomeDesktop desktop;
    std::unique_ptr<HomeViewModel> viewModel;
};

} // namespace HomeFlow::testing
