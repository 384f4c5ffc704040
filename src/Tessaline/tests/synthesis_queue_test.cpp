#include "Tessaline/synthesis_queue.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace Tessaline {
namespace {

// Stays executing after main() until finish() is called.
class HeldOperation : public AsyncOperation
{
public:
    HeldOperation(QString name, QStringList* started) : m_name(std::move(name)), m_started(started) {}
    void finish() { setState(State::finished); }

protected:
    void main() override { m_started->append(m_name); }

private:
    QString m_name;
    QStringList* m_started;
};

TEST(SynthesisQueueTest, RunsOneAtATimeByPriorityThenArrival)
{
    QStringList started;
    SynthesisQueue queue;
    auto a = std::make_shared<HeldOperation>(QStringLiteral("a"), &started);
    auto b = std::make_shared<HeldOperation>(QStringLiteral("b"), &started);
    auto c = std::make_shared<HeldOperation>(QStringLiteral("c"), &started);
    auto d = std::make_shared<HeldOperation>(QStringLiteral("d"), &started);
    queue.addOperation(a);
    queue.addOperation(b, QueuePriority::low);
    queue.addOperation(c, QueuePriority::high);
    queue.addOperation(d, QueuePriority::high);
    EXPECT_EQ(started, QStringList{QStringLiteral("a")});
    EXPECT_EQ(queue.operationCount(), 4);
    for (auto* operation : {a.get(), c.get(), d.get(), b.get()})
        operation->finish();
    EXPECT_EQ(started,
              (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("b")}));
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(SynthesisQueueTest, CancellingAllFinishesTheRunningOneAndNeverStartsTheWaiting)
{
    QStringList started;
    auto running = std::make_shared<HeldOperation>(QStringLiteral("running"), &started);
    auto waiting = std::make_shared<HeldOperation>(QStringLiteral("waiting"), &started);
    auto later = std::make_shared<HeldOperation>(QStringLiteral("later"), &started);
    {
        SynthesisQueue queue;
        queue.addOperation(running);
        queue.addOperation(waiting);
        queue.cancelAllOperations();
        EXPECT_TRUE(running->isFinished());
        EXPECT_TRUE(waiting->isFinished());
        EXPECT_EQ(queue.operationCount(), 0);
        // The queue is not wedged: the next operation starts.
        queue.addOperation(later);
        EXPECT_EQ(started, (QStringList{QStringLiteral("running"), QStringLiteral("later")}));
    }
    // Finishing after the queue is gone is harmless.
    later->finish();
    EXPECT_TRUE(later->isFinished());
}

} // namespace
} // namespace Tessaline
