#include "Tessaline/async_operation.h"
#include "test_support.h"

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;

namespace {

class Work : public AsyncOperation
{
public:
    int mainRuns = 0;

protected:
    void main() override { ++mainRuns; }
};

class AsyncOperationTest : public FrameworkTest
{
protected:
    std::vector<QString> watch(AsyncOperation& operation)
    {
        operation.addObserver([this](const QString& key, AsyncOperation::Change change) {
            m_changes.push_back(
                (change == AsyncOperation::Change::willChange ? QStringLiteral("will ") : QStringLiteral("did "))
                + key);
        });
        return {};
    }
    std::vector<QString> m_changes;
};

} // namespace

TEST_F(AsyncOperationTest, CancelledBeforeStartFinishesWithoutRunning)
{
    Work work;
    work.cancel();
    EXPECT_EQ(work.state(), AsyncOperation::State::ready);
    work.start();
    EXPECT_TRUE(work.isFinished());
    EXPECT_EQ(work.mainRuns, 0);
}

TEST_F(AsyncOperationTest, StateChangesNotifyTheOldAndTheNewKey)
{
    Work work;
    watch(work);
    work.start();
    EXPECT_TRUE(work.isExecuting());
    EXPECT_EQ(work.mainRuns, 1);
    EXPECT_EQ(m_changes,
              (std::vector<QString>{QStringLiteral("will isReady"), QStringLiteral("will isExecuting"),
                                    QStringLiteral("did isReady"), QStringLiteral("did isExecuting")}));
    m_changes.clear();
    work.cancel();
    EXPECT_TRUE(work.isFinished());
    EXPECT_EQ(m_changes.size(), 4u);
    m_changes.clear();
    work.cancel();
    EXPECT_TRUE(m_changes.empty());
    EXPECT_TRUE(work.isFinished());
}

TEST_F(AsyncOperationTest, BaseMainLogsTheFaultAndFinishes)
{
    AsyncOperation base;
    base.start();
    EXPECT_TRUE(base.isFinished());
    EXPECT_TRUE(logged(
        LogType::fault,
        QStringLiteral("AsyncOperation: Subclass failed to implement main() method - this is a programming error")));
    EXPECT_EQ(AsyncOperation::observationKey(AsyncOperation::State::executing), QStringLiteral("isExecuting"));
}
