#pragma once
// Animation time that moves only when a test steps it.

#include <QAnimationDriver>

namespace vorela::readaloud::testing {

class SteppedAnimations final : public QAnimationDriver
{
public:
    // Installed by the test main before any animation runs.
    static SteppedAnimations& instance();

    void step(int ms);
    qint64 elapsed() const override { return m_elapsed; }

protected:
    // The timer counts from zero at each start: a start after a pause in animations must not
    // jump by the time stepped before it.
    void start() override;

private:
    SteppedAnimations() = default;

    qint64 m_elapsed = 0;
};

// Steps animation time in 16 ms frames.
void advanceAnimations(int ms);

} // namespace vorela::readaloud::testing
