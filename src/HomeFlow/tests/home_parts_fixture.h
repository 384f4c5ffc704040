#pragma once
// The view model's parts wired as the view model wires them, without it: each test reaches the
// part whose job it checks, over the contract doubles and a fake clock.

#include "HomeFlow/home_deletion.h"
#include "HomeFlow/home_playback.h"
#include "HomeFlow/home_row_exports.h"
#include "HomeFlow/home_selection.h"
#include "HomeFlow/home_timeline.h"
#include "HomeFlow/home_transcript_retry.h"
#include "HomeFlow/testing/fake_home_desktop_services.h"
#include "HomeFlow/testing/home_service_doubles.h"
#include "HomeFlow/tests/home_view_model_fixture.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace HomeFlow::testing {

class HomePartsTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        logs = fdn::testing::processLogLines();
        ASSERT_TRUE(storage.isValid());
        const QString root = QDir(storage.path()).canonicalPath();
        insideStorage = [root](const QString& path) {
            return QFileInfo(path).canonicalFilePath().startsWith(root + QLatin1Char('/'));
        };
    }

    void TearDown() override
    {
        deletion.reset();
        retry.reset();
        exports.reset();
        playback.reset();
        selection.reset();
        timeline.reset();
        service->releaseAll();
        drain();
    }

    void make()
    {
        HomeTimeline::Hooks hooks;
        hooks.query = [this] { return query; };
        hooks.refreshStats = [this] { ++statsRefreshes; };
        hooks.settledSearch = [this](const HomeTimelinePage& page, HomeHistoryFilter) { settled.append(page); };
        hooks.listed = [this](const QList<HomeListItem>& items) {
            ++listings;
            if (selection)
                selection->setListed(items);
        };
        timeline = std::make_unique<HomeTimeline>(service, hooks);
        selection = std::make_unique<HomeSelection>(*timeline, analytics);
        playback = std::make_unique<HomePlayback>(rows, players, insideStorage, tts, clock);
        exports = std::make_unique<HomeRowExports>(savePanel, insideStorage);
        retry = std::make_unique<HomeTranscriptRetry>(service, rows, clock,
                                                      [this](const HomeDictationSession& s) { updated.append(s); });
        deletion = std::make_unique<HomeDeletion>(*timeline, *selection, *playback, tts, analytics, clock,
                                                  [this] { ++statsRefreshes; });
    }

    void drain() { fdn::testing::runUntilIdle(clock); }

    template<typename R>
    R run(QCoro::Task<R> task)
    {
        return fdn::testing::runTask(std::move(task),
                                     fdn::testing::Guard{std::chrono::milliseconds(5000), false, &clock});
    }

    void storeDictation(int count, int firstId = 1)
    {
        for (int i = 0; i < count; ++i)
            service->dictationSessions.append(dictation(firstId + i, localTime(20, 12).addSecs(-60 * i)));
    }

    bool logged(const QString& text) const
    {
        for (const QString& line : logs->lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    QTemporaryDir storage;
    HomeContainmentCheck insideStorage;
    std::shared_ptr<fdn::testing::CapturedLogLines> logs;
    std::shared_ptr<FakeHomeTimelineService> service = std::make_shared<FakeHomeTimelineService>();
    std::shared_ptr<RecordingHomeAnalyticsService> analytics = std::make_shared<RecordingHomeAnalyticsService>();
    std::shared_ptr<FakeHomeTTSSessionService> tts = std::make_shared<FakeHomeTTSSessionService>();
    std::shared_ptr<FakeRecordingPlayerFactory> players = std::make_shared<FakeRecordingPlayerFactory>();
    std::shared_ptr<FakeSavePanel> savePanel = std::make_shared<FakeSavePanel>();
    SessionRowState rows;

    std::pair<QString, HomeHistoryFilter> query{QString(), HomeHistoryFilter::all};
    int statsRefreshes = 0;
    int listings = 0;
    QList<HomeTimelinePage> settled;
    QList<HomeDictationSession> updated;

    std::unique_ptr<HomeTimeline> timeline;
    std::unique_ptr<HomeSelection> selection;
    std::unique_ptr<HomePlayback> playback;
    std::unique_ptr<HomeRowExports> exports;
    std::unique_ptr<HomeTranscriptRetry> retry;
    std::unique_ptr<HomeDeletion> deletion;
};

} // namespace HomeFlow::testing
