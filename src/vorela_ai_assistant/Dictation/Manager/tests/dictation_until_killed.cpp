// Runs dictations one after another through the real session manager until killed:
// `vorela_dictation_until_killed <folder>`. The session rows go to the application's SQLite file in
// <folder>, chunks and recordings to <folder>/DictationAudio, session logs to <folder>/DictationLogs.
// The recorder is fed 100 ms chunks at twenty times real speed and the detector cuts long segments
// and short ones (which merge into the chunk before and rewrite its file); speech to text is the
// service double answering at once. Prints "ready" once the database is open.

#include "Dictation/Manager/tests/kept_session_manager.h"

#include "Database/app_database_schema.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/testing/until_killed.h"

namespace {

using namespace vorela;
using namespace std::chrono_literals;

// Per 24 chunks: 1.1 s of speech closed by silence, then four asides of 0.2 s each closed by
// silence: each aside merges into the chunk before, so a listed chunk is rewritten again and again.
VADKit::VADProcessResult sentencesAndAsides(int call)
{
    const int position = call % 24;
    VADKit::VADProcessResult result;
    const bool aside = position >= 12 && (position - 12) % 3 != 2;
    result.state = position < 11 || aside ? VADKit::VADState::speech : VADKit::VADState::silence;
    result.shouldFlush = position == 11 || (position >= 12 && (position - 12) % 3 == 2);
    return result;
}

QCoro::Task<void> dictateOnce(const manager_testing::KeptSessionStores& stores, int chunks)
{
    auto recorder = std::make_shared<record_testing::FeedingAudioRecorder>();
    auto detector = std::make_shared<record_testing::ScriptedDetector>();
    detector->answer = [call = std::make_shared<int>(0)](const std::vector<float>&) {
        return sentencesAndAsides((*call)++);
    };
    const auto manager = manager_testing::keptSessionManager(stores, recorder, detector);

    QCoro::Task<void> start = manager->startRecording(false);
    co_await std::move(start);
    for (int i = 0; i < chunks; ++i) {
        recorder->deliver(record_testing::chunkAt(i));
        QCoro::Task<void> pause = fdn::defaultClock().sleep(5ms);
        co_await std::move(pause);
    }
    QCoro::Task<StopRecordingResult> stop = manager->stopRecording();
    co_await std::move(stop);
}

QCoro::Task<void> dictateUntilKilled(QString folder)
{
    auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    // Built before the await: a braced temporary inside a co_await is destroyed twice.
    DatabaseKit::DatabaseConfiguration configuration{appDatabaseName(), folder, appRecordTypes(), appMigrations(),
                                                     false};
    QCoro::Task<void> open = database->openDatabase(std::move(configuration));
    co_await std::move(open);
    const manager_testing::KeptSessionStores stores{
        database, std::make_shared<DictationAudioFileStorage>(folder + QStringLiteral("/DictationAudio")),
        std::make_shared<DictationSessionLogStorage>(folder + QStringLiteral("/DictationLogs"))};
    fdn::testing::printLine(QStringLiteral("ready"));
    // Dictations of 1 s to 5 s of audio, so a kill finds recording, processing and finished rows.
    for (int n = 0;; ++n) {
        QCoro::Task<void> once = dictateOnce(stores, 10 + 10 * (n % 5));
        co_await std::move(once);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return fdn::testing::runUntilKilledIn(argc, argv, dictateUntilKilled);
}
