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

protected:
    // Qt's unified timer adds elapsed() to the time it started the driver at: counted from the
    // start, an animation begun after an idle spell does not leap by everything stepped before.
    void start() override;

private:
    SteppedAnimationDriver() = default;

    qint64 m_elapsed = 0;
};

} // namespace VisualTesting
