#pragma once
// Animation time that moves only when a test steps it, so a grab sees the same frame every run.

#include <QAnimationDriver>

namespace VisualTesting {

class SteppedAnimationDriver : public QAnimationDriver
{
public:
    // Installed by the visual test main before any window exists.
    static SteppedAnimationDriver& instance();

    void step(int ms);
    qint64 elapsed() const override { return m_elapsed; }

private:
    SteppedAnimationDriver() = default;

    qint64 m_elapsed = 0;
};

} // namespace VisualTesting
