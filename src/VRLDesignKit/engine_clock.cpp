#include "VRLDesignKit/engine_clock.h"

#include <QQmlEngine>

namespace VRLDesignKit {
namespace {

// A child of the engine, as the engine's appearance is: it goes with the engine.
class EngineClockHolder : public QObject
{
public:
    EngineClockHolder(QQmlEngine& engine, fdn::Clock& clock) : QObject(&engine), clock(&clock) {}

    static EngineClockHolder* find(const QQmlEngine& engine)
    {
        for (QObject* child : engine.children()) {
            if (auto* holder = dynamic_cast<EngineClockHolder*>(child))
                return holder;
        }
        return nullptr;
    }

    fdn::Clock* clock;
};

} // namespace

void setEngineClock(QQmlEngine& engine, fdn::Clock& clock)
{
    if (EngineClockHolder* holder = EngineClockHolder::find(engine))
        holder->clock = &clock;
    else
        new EngineClockHolder(engine, clock);
}

fdn::Clock& engineClock(const QObject* object)
{
    const QQmlEngine* engine = object ? qmlEngine(object) : nullptr;
    const EngineClockHolder* holder = engine ? EngineClockHolder::find(*engine) : nullptr;
    return holder ? *holder->clock : fdn::defaultClock();
}

} // namespace VRLDesignKit
