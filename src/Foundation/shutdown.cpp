#include "Foundation/shutdown.h"

#include "Foundation/attempt.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/timing.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace fdn {

namespace {

// Stage first, then the later addition.
bool runsBefore(ShutdownStage aStage, std::uint64_t aOrder, ShutdownStage bStage, std::uint64_t bOrder)
{
    if (aStage != bStage)
        return aStage < bStage;
    return aOrder > bOrder;
}

// Called from the catch blocks of run(): the text is built here, outside the coroutine.
void logFailure(const QString& name, std::exception_ptr failure)
{
    QString what = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        what = QString::fromUtf8(error.what());
    } catch (...) {
    }
    static const Logger logger(QStringLiteral("com.vorela.ai-assistant.Shutdown"));
    logger.error(QStringLiteral("Shutdown step ") + name + QStringLiteral(" failed: ") + what);
}

} // namespace

ShutdownSequence& ShutdownSequence::process()
{
    // Never destroyed: objects made late in the process's life may still add themselves.
    static ShutdownSequence* const sequence = new ShutdownSequence();
    return *sequence;
}

void ShutdownSequence::add(ShutdownStage stage, QString name, Step step)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back(Entry{stage, m_added++, std::move(name), std::move(step)});
}

bool ShutdownSequence::takeNext(Entry& next)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.empty())
        return false;
    const auto found = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return runsBefore(a.stage, a.order, b.stage, b.order);
    });
    next = std::move(*found);
    m_entries.erase(found);
    return true;
}

QStringList ShutdownSequence::pendingSteps() const
{
    std::vector<const Entry*> entries;
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries)
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const Entry* a, const Entry* b) { return runsBefore(a->stage, a->order, b->stage, b->order); });
    QStringList names;
    for (const Entry* entry : entries)
        names.append(entry->name);
    return names;
}

struct WorkUnderWay::Mark::State
{
    std::mutex mutex;
    int count = 0;
    // Made by the first wait while work is under way, resolved by the piece that ends last.
    std::optional<OneShot<bool>> ended;
};

WorkUnderWay::WorkUnderWay() : m_state(std::make_shared<Mark::State>()) {}

WorkUnderWay::Mark::Mark(std::shared_ptr<State> state) : m_state(std::move(state))
{
    const std::lock_guard lock(m_state->mutex);
    ++m_state->count;
}

WorkUnderWay::Mark::~Mark()
{
    std::optional<OneShot<bool>> ended;
    {
        const std::lock_guard lock(m_state->mutex);
        if (--m_state->count == 0)
            ended = std::exchange(m_state->ended, std::nullopt);
    }
    if (ended)
        ended->resolve(true);
}

QCoro::Task<void> WorkUnderWay::ended()
{
    const std::shared_ptr<Mark::State> state = m_state;
    for (;;) {
        std::optional<OneShot<bool>> ended;
        {
            const std::lock_guard lock(state->mutex);
            if (state->count > 0) {
                if (!state->ended)
                    state->ended.emplace();
                ended = state->ended;
            }
        }
        if (!ended)
            break;
        co_await ended->wait();
    }
}

QCoro::Task<void> ShutdownSequence::run(Clock& clock)
{
    Entry next;
    for (;;) {
        const bool found = takeNext(next);
        if (!found)
            break;
        // A step waiting on a queue whose thread could not start (no process left) would keep
        // every later step, the databases' last writes among them, from running. The step owns
        // its closure: it may outlive this loop.
        auto bounded = [&] {
            return withTimeoutAndGrace(
                stepBound, Duration::zero(), [step = std::move(next.step)] { return step(); }, clock);
        };
        const std::exception_ptr failure = co_await fdn::attempt(bounded);
        if (failure)
            logFailure(next.name, failure);
    }
}

} // namespace fdn
