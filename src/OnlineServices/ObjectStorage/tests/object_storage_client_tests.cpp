#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include "OnlineServiceStandIns/object_storage_fake.h"

#include "Foundation/loopback_peers.h"
#include "Foundation/testing/run.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Platform::ObjectStorage {
namespace {

using fdn::testing::runTask;
using Fake = ServiceFakes::ObjectStorageFake;
using namespace std::chrono_literals;

const QString objectPath = QStringLiteral("mac-app/dictation-reports/user-secret-7/REPORT.zip");

class ObjectStorageClientTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    ObjectStorageClientTest()
    {
        QFile file(m_folder.filePath("report.zip"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(m_bytes);
    }

    ObjectStorageLocation location() const
    {
        QUrl endpoint = m_fake.baseUrl();
        endpoint.setPath(QString());
        return {endpoint, QStringLiteral("bucket-1")};
    }

    ObjectUpload upload() const
    {
        return {objectPath,
                m_folder.filePath("report.zip"),
                QStringLiteral("application/zip"),
                {{"sessionId", "S-1"}, {"engine", "Vorela Cloud"}},
                QStringLiteral("id-token-1")};
    }

    ObjectStorageError failure(ObjectStorageClient& client)
    {
        try {
            runTask(client.putFile(upload()), clock);
        } catch (const ObjectStorageError& e) {
            return e;
        }
        ADD_FAILURE() << "the put did not fail";
        return ObjectStorageError(ObjectStorageError::unknown, QString());
    }

    QTemporaryDir m_folder;
    static constexpr char kZip[] = "PK\x03\x04 zip bytes \r\n--not-a-boundary\r\n";
    QByteArray m_bytes = QByteArray(kZip, sizeof kZip - 1);
    Fake m_fake;
};

TEST_F(ObjectStorageClientTest, StoresTheFileWithItsDescriptionAndTheTokenInTheHeaderOnly)
{
    ObjectStorageClient client(location());
    runTask(client.putFile(upload()), clock);

    const auto objects = m_fake.objects();
    ASSERT_EQ(objects.count(objectPath), 1u);
    const auto& object = objects.at(objectPath);
    EXPECT_EQ(object.bucket, QStringLiteral("bucket-1"));
    EXPECT_EQ(object.data, m_bytes);
    EXPECT_EQ(object.contentType, QByteArray("application/zip"));
    EXPECT_EQ(object.description.value("contentType").toString(), QStringLiteral("application/zip"));
    EXPECT_EQ(object.description.value("metadata").toObject(),
              (QJsonObject{{"sessionId", "S-1"}, {"engine", "Vorela Cloud"}}));
    EXPECT_EQ(object.authorization, QByteArray("Bearer id-token-1"));
    const auto requests = m_fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, QStringLiteral("/v0/b/bucket-1/o"));
    EXPECT_FALSE(requests[0].query.toString(QUrl::FullyDecoded).contains("id-token-1"));

    // Again: the same object, replaced.
    runTask(client.putFile(upload()), clock);
    EXPECT_EQ(m_fake.objects().at(objectPath).uploads, 2);
}

TEST_F(ObjectStorageClientTest, EveryOtherAnswerFailsWithoutTheObjectsAddress)
{
    // The fake keeps what it stored even when its answer misdescribes it.
    const struct
    {
        Fake::Answer answer;
        ObjectStorageError::Code code;
    } cases[] = {
        {Fake::Answer::unauthenticated, ObjectStorageError::unauthenticated},
        {Fake::Answer::forbidden, ObjectStorageError::unauthorized},
        {Fake::Answer::serverError, ObjectStorageError::unknown},
        // A portal's page is no stored object.
        {Fake::Answer::htmlPortal, ObjectStorageError::unknown},
        // A put counts only when the answer describes this object in this bucket with every byte.
        {Fake::Answer::noDescription, ObjectStorageError::unknown},
        {Fake::Answer::otherBucket, ObjectStorageError::unknown},
        {Fake::Answer::otherSize, ObjectStorageError::unknown},
    };
    ObjectStorageClient client(location());
    for (const auto& c : cases) {
        m_fake.setAnswer(c.answer);
        const auto error = failure(client);
        EXPECT_EQ(error.code(), c.code) << static_cast<int>(c.answer);
        EXPECT_FALSE(error.description().contains("user-secret-7")) << error.description().toStdString();
        EXPECT_FALSE(error.description().isEmpty());
    }
}

TEST_F(ObjectStorageClientTest, AnAnswerThatNeverComesIsBounded)
{
    m_fake.setAnswer(Fake::Answer::hang);
    ObjectStorageClient stalls(location(), {300ms, 30s});
    QElapsedTimer elapsed;
    elapsed.start();
    const auto stalled = failure(stalls);
    EXPECT_EQ(stalled.code(), ObjectStorageError::retryLimitExceeded);
    EXPECT_EQ(stalled.description(), QStringLiteral("The upload made no progress for 0.3 s"));
    EXPECT_LT(elapsed.elapsed(), 3000);

    ObjectStorageClient slow(location(), {30s, 400ms});
    const auto tooLong = failure(slow);
    EXPECT_EQ(tooLong.code(), ObjectStorageError::retryLimitExceeded);
    EXPECT_EQ(tooLong.description(), QStringLiteral("The upload took longer than 0.4 s"));
}

TEST_F(ObjectStorageClientTest, NothingGoesToALoopbackListenerTheCheckRefuses)
{
    fdn::setLoopbackListenerCheck([](const std::vector<QHostAddress>&, quint16) { return false; });
    const auto uninstall = qScopeGuard([] { fdn::setLoopbackListenerCheck({}); });
    ObjectStorageClient client(location());
    EXPECT_EQ(failure(client).code(), ObjectStorageError::invalidArgument);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(m_fake.requests().empty());
    EXPECT_TRUE(m_fake.objects().empty());
}

TEST_F(ObjectStorageClientTest, NoConnectionIsAnUnknownFailure)
{
    QUrl closed = location().endpoint;
    closed.setPort(1);
    ObjectStorageClient client({closed, QStringLiteral("bucket-1")});
    const auto error = failure(client);
    EXPECT_EQ(error.code(), ObjectStorageError::unknown);
    EXPECT_FALSE(error.description().contains("user-secret-7"));
}

TEST(ObjectStorageLocation, ComesFromAHostAndABucketOrNotAtAll)
{
    fdn::FakeClock clock;
    const auto location = ObjectStorageLocation::forHost(QStringLiteral("storage.example"), QStringLiteral("b"));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->endpoint, QUrl(QStringLiteral("https://storage.example")));
    EXPECT_EQ(ObjectStorageLocation::forHost(QString(), QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(ObjectStorageLocation::forHost(QStringLiteral("storage.example"), QString()), std::nullopt);

    // Plain http only to this machine.
    ObjectStorageClient client({QUrl(QStringLiteral("http://storage.example")), QStringLiteral("b")});
    EXPECT_THROW(runTask(client.putFile({QStringLiteral("a.zip"),
                                         QStringLiteral("/dev/null"),
                                         QStringLiteral("application/zip"),
                                         {},
                                         QStringLiteral("t")}),
                         clock),
                 ObjectStorageError);
}

} // namespace
} // namespace Platform::ObjectStorage
