#include "Database/Cleanup/dictation_orphan_file_janitor.h"

#include "Database/Cleanup/tests/cleanup_test_support.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace vorela {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::setModified;
using testing::writeFile;

const QString idA = QStringLiteral("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
const QString idB = QStringLiteral("BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB");
constexpr double hour = 3600.0;

TEST(ParseSessionIdTest, AcceptsOnlyPlainUuidText)
{
    EXPECT_EQ(parseSessionId(idA.toLower()), QUuid::fromString(idA));
    EXPECT_EQ(parseSessionId(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
    for (const char* text :
         {"", "notes", "{AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA}", "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAX"})
        EXPECT_EQ(parseSessionId(QString::fromUtf8(text)), std::nullopt) << text;
}

// Files cannot be made older than their creation, so each test's "now" lies in the future:
// `base` is just after every file was made, and an item's age is set through its modification
// time relative to it.
class DictationOrphanFileJanitorTest : public testing::LoggingFixture
{
protected:
    void SetUp() override
    {
        testing::LoggingFixture::SetUp();
        janitor = std::make_unique<DictationOrphanFileJanitor>(userId);
    }

    QString audioSession(const QString& name) const
    {
        return janitor->audioBaseURL() + QStringLiteral("/sessions/") + name;
    }
    QString logSession(const QString& name) const
    {
        return janitor->logBaseURL() + QStringLiteral("/sessions/") + name;
    }
    QString result(const QString& name) const { return janitor->audioBaseURL() + QStringLiteral("/results/") + name; }

    int sweep(const DictationMediaReferences& references, const QDateTime& now)
    {
        return fdn::testing::runTask(janitor->sweep(references, now, hour));
    }

    QString userId = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDateTime base = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 2, Qt::UTC);
    std::unique_ptr<DictationOrphanFileJanitor> janitor;
};

TEST_F(DictationOrphanFileJanitorTest, RemovesOldUnreferencedItemsInAllThreePlaces)
{
    for (const QString& id : {idA, idB}) {
        writeFile(audioSession(id) + QStringLiteral("/chunk_000.wav"));
        writeFile(logSession(id) + QStringLiteral("/session.log"));
        writeFile(result(id + QStringLiteral(".wav")));
    }
    const auto references = DictationMediaReferences::make({QUuid::fromString(idB)},
                                                           {result(idB + QStringLiteral(".wav"))});

    EXPECT_EQ(sweep(references, base.addSecs(2 * 3600)), 3);

    EXPECT_FALSE(QFileInfo::exists(audioSession(idA)));
    EXPECT_FALSE(QFileInfo::exists(logSession(idA)));
    EXPECT_FALSE(QFileInfo::exists(result(idA + QStringLiteral(".wav"))));
    EXPECT_TRUE(QFileInfo::exists(audioSession(idB)));
    EXPECT_TRUE(QFileInfo::exists(logSession(idB)));
    EXPECT_TRUE(QFileInfo::exists(result(idB + QStringLiteral(".wav"))));
    EXPECT_THAT(logs->messages(fdn::LogLevel::info),
                ElementsAre(QStringLiteral("orphan file janitor reclaimed 3 unreferenced item(s)")));
}

TEST_F(DictationOrphanFileJanitorTest, NeverRemovesWhatIsNotNamedLikeASession)
{
    const QStringList keep = {audioSession(QStringLiteral("scratch")),
                              logSession(QStringLiteral("notes.txt")),
                              result(QStringLiteral("take-one.wav")),
                              result(idA + QStringLiteral(".mp3")),
                              result(QStringLiteral(".") + idA + QStringLiteral(".wav")),
                              audioSession(QStringLiteral(".") + idB)};
    for (const QString& path : keep)
        writeFile(path);

    EXPECT_EQ(sweep({}, base.addDays(400)), 0);
    for (const QString& path : keep)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_THAT(logs->lines(), IsEmpty());
}

TEST_F(DictationOrphanFileJanitorTest, ALowerCaseFolderNameMatchesItsSession)
{
    writeFile(audioSession(idA.toLower()) + QStringLiteral("/chunk_000.wav"));
    EXPECT_EQ(sweep(DictationMediaReferences::make({QUuid::fromString(idA)}, {}), base.addDays(40)), 0);
    EXPECT_TRUE(QFileInfo::exists(audioSession(idA.toLower())));
}

TEST_F(DictationOrphanFileJanitorTest, TheNewestDirectChildKeepsAFolder)
{
    const QString chunk = audioSession(idA) + QStringLiteral("/chunk_003.wav");
    writeFile(chunk);
    // A hidden child is recent but never counts.
    writeFile(audioSession(idA) + QStringLiteral("/.partial"));
    setModified(chunk, base.addSecs(110 * 60));
    setModified(audioSession(idA) + QStringLiteral("/.partial"), base.addSecs(175 * 60));

    EXPECT_EQ(sweep({}, base.addSecs(120 * 60)), 0);
    EXPECT_TRUE(QFileInfo::exists(chunk));

    EXPECT_EQ(sweep({}, base.addSecs(170 * 60)), 1);
    EXPECT_FALSE(QFileInfo::exists(audioSession(idA)));
}

struct AgeCase
{
    const char* name;
    qint64 modifiedAfterBase; // seconds
    qint64 nowAfterBase; // seconds
    bool removed;
};

class DictationOrphanFileJanitorAgeTest : public DictationOrphanFileJanitorTest,
                                          public ::testing::WithParamInterface<AgeCase>
{
};

TEST_P(DictationOrphanFileJanitorAgeTest, RemovesAtLeastMinimumAgeOnly)
{
    const AgeCase c = GetParam();
    const QString file = result(idA + QStringLiteral(".wav"));
    writeFile(file);
    setModified(file, base.addSecs(c.modifiedAfterBase));
    EXPECT_EQ(sweep({}, base.addSecs(c.nowAfterBase)), c.removed ? 1 : 0);
    EXPECT_EQ(QFileInfo::exists(file), !c.removed);
}

INSTANTIATE_TEST_SUITE_P(Ages, DictationOrphanFileJanitorAgeTest,
                         ::testing::Values(AgeCase{"exactlyAnHour", 3600, 7200, true},
                                           AgeCase{"aSecondShort", 3601, 7200, false},
                                           AgeCase{"inTheFuture", 9000, 7200, false}),
                         [](const ::testing::TestParamInfo<AgeCase>& param) { return std::string(param.param.name); });

TEST_F(DictationOrphanFileJanitorTest, ResultFilesAreRecognisedByStandardizedPathOrFileName)
{
    const QString upper = result(idA + QStringLiteral(".WAV"));
    const QString dotted = result(idB + QStringLiteral(".wav"));
    const QString sameName = result(QStringLiteral("CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC.wav"));
    for (const QString& path : {upper, dotted, sameName})
        writeFile(path);
    const auto references = DictationMediaReferences::make(
        {},
        {janitor->audioBaseURL() + QStringLiteral("/./sessions/../results/") + idB + QStringLiteral(".wav"),
         QStringLiteral("/elsewhere/CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC.wav")});

    EXPECT_EQ(sweep(references, base.addSecs(2 * 3600)), 1);
    EXPECT_FALSE(QFileInfo::exists(upper));
    EXPECT_TRUE(QFileInfo::exists(dotted));
    EXPECT_TRUE(QFileInfo::exists(sameName));
}

TEST_F(DictationOrphanFileJanitorTest, MissingFoldersAreQuietlyEmpty)
{
    EXPECT_EQ(sweep({}, base.addDays(2)), 0);
    EXPECT_THAT(logs->lines(), IsEmpty());
}

// A session-named link that leads out of the user's folder is never followed into.
TEST_F(DictationOrphanFileJanitorTest, LinksLeadingOutAreLeftAndLogged)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    writeFile(outside.filePath(QStringLiteral("precious/data.txt")));
    writeFile(outside.filePath(QStringLiteral("precious.wav")));
    ASSERT_TRUE(QDir().mkpath(janitor->audioBaseURL() + QStringLiteral("/sessions")));
    ASSERT_TRUE(QDir().mkpath(janitor->audioBaseURL() + QStringLiteral("/results")));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("precious")), audioSession(idA)));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("precious.wav")), result(idB + QStringLiteral(".wav"))));

    EXPECT_EQ(sweep({}, base.addDays(2)), 0);

    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("precious/data.txt"))));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("precious.wav"))));
    const std::vector<QString> warnings = logs->messages(fdn::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("orphan file janitor failed to remove ") + audioSession(idA)));
    EXPECT_TRUE(warnings[1].startsWith(QStringLiteral("orphan file janitor failed to remove ")
                                       + result(idB + QStringLiteral(".wav"))));
}

// A folder on the way that links elsewhere in the user's folder: what the sweep finds there is
// not the janitor's, while the other dictation places are swept as usual. Each layout returns
// what must stay and what must go.
using KeptAndRemoved = std::pair<QString, QString>;

KeptAndRemoved linkedResultsFolder(const DictationOrphanFileJanitor& janitor, const QDir& user)
{
    const QString kept = user.filePath(QStringLiteral("Exports/") + idA + QStringLiteral(".wav"));
    const QString removed = janitor.audioBaseURL() + QStringLiteral("/sessions/") + idB;
    writeFile(kept);
    writeFile(removed + QStringLiteral("/chunk_000.wav"));
    EXPECT_TRUE(
        QFile::link(user.filePath(QStringLiteral("Exports")), janitor.audioBaseURL() + QStringLiteral("/results")));
    return {kept, removed};
}

KeptAndRemoved linkedLogSessionsFolder(const DictationOrphanFileJanitor& janitor, const QDir& user)
{
    const QString kept = user.filePath(QStringLiteral("Backups/") + idA + QStringLiteral("/app.db"));
    const QString removed = janitor.audioBaseURL() + QStringLiteral("/results/") + idB + QStringLiteral(".wav");
    writeFile(kept);
    writeFile(removed);
    EXPECT_TRUE(QDir().mkpath(janitor.logBaseURL()));
    EXPECT_TRUE(
        QFile::link(user.filePath(QStringLiteral("Backups")), janitor.logBaseURL() + QStringLiteral("/sessions")));
    return {kept, removed};
}

KeptAndRemoved linkedAudioFolder(const DictationOrphanFileJanitor& janitor, const QDir& user)
{
    const QString kept = user.filePath(QStringLiteral("Media/sessions/") + idA + QStringLiteral("/chunk_000.wav"));
    const QString removed = janitor.logBaseURL() + QStringLiteral("/sessions/") + idB;
    writeFile(kept);
    writeFile(removed + QStringLiteral("/session.log"));
    EXPECT_TRUE(QFile::link(user.filePath(QStringLiteral("Media")), janitor.audioBaseURL()));
    return {kept, removed};
}

struct LinkedPlaceCase
{
    const char* name;
    KeptAndRemoved (*layOut)(const DictationOrphanFileJanitor& janitor, const QDir& user);

    friend void PrintTo(const LinkedPlaceCase& c, std::ostream* out) { *out << c.name; }
};

class DictationOrphanFileJanitorLinkTest : public DictationOrphanFileJanitorTest,
                                           public ::testing::WithParamInterface<LinkedPlaceCase>
{
};

TEST_P(DictationOrphanFileJanitorLinkTest, RemovesNothingBeyondTheDictationFolders)
{
    const QDir user(QFileInfo(janitor->audioBaseURL()).absolutePath());
    const auto [kept, removed] = GetParam().layOut(*janitor, user);
    EXPECT_EQ(sweep({}, base.addDays(2)), 1);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(removed));
}

INSTANTIATE_TEST_SUITE_P(LinkedPlaces, DictationOrphanFileJanitorLinkTest,
                         ::testing::Values(LinkedPlaceCase{"resultsFolder", &linkedResultsFolder},
                                           LinkedPlaceCase{"logSessionsFolder", &linkedLogSessionsFolder},
                                           LinkedPlaceCase{"audioFolder", &linkedAudioFolder}),
                         [](const ::testing::TestParamInfo<LinkedPlaceCase>& param) {
    return std::string(param.param.name);
});

} // namespace
} // namespace vorela
