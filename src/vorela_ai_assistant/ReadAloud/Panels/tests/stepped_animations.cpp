#include "stepped_animations.h"

#include <QCoreApplication>

#include <algorithm>

namespace vorela::readaloud::testing {

SteppedAnimations& SteppedAnimations::instance()
{
    static SteppedAnimations* driver = [] {
        auto* created = new SteppedAnimations;
        created->install();
        return created;
    }();
    return *driver;
}

void SteppedAnimations::start()
{
    m_elapsed = 0;
    QAnimationDriver::start();
}

void SteppedAnimations::step(int ms)
{
    m_elapsed += ms;
    advance();
}

void advanceAnimations(int ms)
{
    // Animations register with the timer through queued calls: let those run first.
    QCoreApplication::processEvents();
    while (ms > 0) {
        const int frame = std::min(ms, 16);
        SteppedAnimations::instance().step(frame);
        ms -= frame;
        QCoreApplication::processEvents();
    }
}

} // namespace vorela::readaloud::testing
