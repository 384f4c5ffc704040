#include "VRLDesignKit/testing/stepped_animation_driver.h"

namespace VisualTesting {

SteppedAnimationDriver& SteppedAnimationDriver::instance()
{
    static SteppedAnimationDriver* const driver = new SteppedAnimationDriver;
    return *driver;
}

void SteppedAnimationDriver::start()
{
    m_elapsed = 0;
    QAnimationDriver::start();
}

void SteppedAnimationDriver::step(int ms)
{
    m_elapsed += ms;
    advance();
}

} // namespace VisualTesting
