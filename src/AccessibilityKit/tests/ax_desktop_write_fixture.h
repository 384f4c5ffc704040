// Desktop tests of the composition over the real accessibility bus.
#pragma once

#include "AccessibilityKit/tests/ax_granted_composition.h"

#include "Foundation/clock.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace AccessibilityKit::testing {

// How a wait turns the loops over between its checks; the soak polls tighter than the rest.
struct PollPace
{
    enum class Drain { none, untilIdle, pendingFirst };
    int eventsMs = 20;
    int sleepMs = 10;
    Drain drain = Drain::untilIdle;
};

inline bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout, PollPace pace = {})
{
    // Nothing sleeps on it: each round runs jobs and events only.
    fdn::FakeClock clock;
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        if (pace.drain == PollPace::Drain::pendingFirst)
            fdn::mainExecutor().runPending();
        QCoreApplication::processEvents(QEventLoop::AllEvents, pace.eventsMs);
        if (pace.drain == PollPace::Drain::untilIdle)
            fdn::testing::runUntilIdle(clock);
        QThread::msleep(pace.sleepMs);
    }
    return done();
}

inline AppTreeSessionFactory pendingTreeSessions()
{
    return [](AppTreeSessionParts session) -> std::shared_ptr<AppTreeSession> {
        return std::make_shared<PendingAppTreeSession>(std::move(session));
    };
}

inline AXTextWriterFactory unavailableWriters()
{
    return [](AXWriterSettings settings) -> std::shared_ptr<AXTextWriter> {
        return std::make_shared<UnavailableAXTextWriter>(std::move(settings));
    };
}

class DesktopCompositionTest : public Platform::Accessibility::testing::DesktopTest
{
protected:
    fdn::FakeClock clock;
    // The composition's observers unsubscribe after it is gone, in jobs on the main executor and
    // the lanes of `access`: they finish here, before `access` and `bus` go. Left queued, they ran
    // in the program's next test over the freed lanes.
    ~DesktopCompositionTest() override
    {
        composition.reset();
        int quietRounds = 0;
        pollUntil(
            [&] {
            const bool quiet = fdn::testing::runUntilIdle(clock) == 0 && !access.lanes().hasJobsInFlight();
            quietRounds = quiet ? quietRounds + 1 : 0;
            return quietRounds >= 2;
            },
            std::chrono::seconds(10));
    }

    std::function<std::optional<AXFrontmostApplication>()> frontmostApplication() const
    {
        return [tracker = frontmost] { return tracker->frontmostApplication(); };
    }

    std::unique_ptr<AccessibilityKitComposition> composeWith(AXTextWriterFactory makeWriter,
                                                             AppTreeSessionFactory makeTreeSession)
    {
        return grantedComposition(access, frontmost, std::move(makeWriter), std::move(makeTreeSession));
    }

    // Puts process `pid` in front, then makes and starts the composition and waits until its
    // center follows that process's focus.
    void startInFront(qint32 pid, const std::function<std::unique_ptr<AccessibilityKitComposition>()>& make,
                      std::chrono::milliseconds timeout, PollPace pace = {})
    {
        frontmost->setFrontmostApplication(AXFrontmostApplication{pid, std::nullopt});
        composition = make();
        composition->start();
        ASSERT_TRUE(pollUntil([&] { return composition->observation().currentFocus().pid == pid; }, timeout, pace));
    }

    std::shared_ptr<Platform::Accessibility::AtspiAccessibilityBus> bus =
        std::make_shared<Platform::Accessibility::AtspiAccessibilityBus>();
    AXProcessAccess access{bus, std::shared_ptr<Platform::Accessibility::AccessibilityEventSource>(bus, &bus->events()),
                           fdn::mainExecutor(), fdn::SystemClock::instance(),
                           std::make_shared<AccessibilityKit::AccessibilityTrustState>(true)};
    std::shared_ptr<AXFrontmostApplicationTracker> frontmost = std::make_shared<AXFrontmostApplicationTracker>(nullptr);
    std::unique_ptr<AccessibilityKitComposition> composition;
};

} // namespace AccessibilityKit::testing
