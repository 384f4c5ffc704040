// The desktop's presses and releases reach grammar polish once each, however often it was
// switched off and on before.
#include "GrammarPolish/Controller/grammar_polish_desktop_input.h"

#include "Foundation/fake_clock.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

using Platform::Pointer::PointerButton;

struct Heard
{
    int presses = 0;
    int releases = 0;
};

GrammarPolishDesktopInput makeInput(Platform::Pointer::FakePointerMonitor& pointer, fdn::FakeClock& clock, Heard& heard)
{
    GrammarPolishDesktopInput::Hooks hooks;
    hooks.pressed = [&heard](QPointF) { ++heard.presses; };
    hooks.scrolled = [](QPointF) {};
    hooks.released = [&heard] { ++heard.releases; };
    hooks.escape = [] {};
    hooks.mayListen = [] { return false; };
    return GrammarPolishDesktopInput({&pointer, {}, &clock}, std::move(hooks));
}

TEST(GrammarPolishDesktopInput, aPressAndAReleaseAreHeardOnceAfterStopsAndStarts)
{
    fdn::FakeClock clock;
    Platform::Pointer::FakePointerMonitor pointer;
    Heard heard;
    GrammarPolishDesktopInput input = makeInput(pointer, clock, heard);
    for (int round = 0; round < 3; ++round) {
        input.followPresses();
        input.followReleases();
        input.followPresses();
        pointer.press(PointerButton::primary);
        pointer.release(PointerButton::primary);
        EXPECT_EQ(heard.presses, round + 1) << round;
        EXPECT_EQ(heard.releases, round + 1) << round;
        input.stopPresses();
        input.stopReleases();
        pointer.press(PointerButton::primary);
        pointer.release(PointerButton::primary);
        EXPECT_EQ(heard.presses, round + 1) << "stopped: " << round;
        EXPECT_EQ(heard.releases, round + 1) << "stopped: " << round;
    }
}

} // namespace
} // namespace vorela::grammarpolish
