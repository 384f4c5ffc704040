// The composition over the real accessibility bus for desktop tests: the lifecycle stays quiet,
// trust is granted, and the writer and tree sessions are the test's choice.
#pragma once

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_observation_center_system.h"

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

class QuietLifecycleSource final : public AXApplicationLifecycleSource
{
public:
    void start(Handler) override {}
    void stop() override {}
};

class GrantedTrust final : public AccessibilityTrust
{
public:
    bool accessGranted() const override { return true; }
    fdn::AsyncStream<bool> trustUpdates() override { return m_dispatcher.subscribe(true); }
    void requestTrust() override {}
    void recheck() override {}
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

private:
    TrustChangeDispatcher m_dispatcher;
};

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
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        if (pace.drain == PollPace::Drain::pendingFirst)
            fdn::mainExecutor().runPending();
        QCoreApplication::processEvents(QEventLoop::AllEvents, pace.eventsMs);
        if (pace.drain == PollPace::Drain::untilIdle)
            fdn::testing::runUntilIdle();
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
    std::function<std::optional<AXFrontmostApplication>()> frontmostApplication() const
    {
        return [tracker = frontmost] { return tracker->frontmostApplication(); };
    }

    std::unique_ptr<AccessibilityKitComposition> composeWith(AXTextWriterFactory makeWriter,
                                                             AppTreeSessionFactory makeTreeSession)
    {
        AccessibilityKitComposition::Parts parts;
        parts.access = &access;
        parts.lifecycleSource = std::make_unique<QuietLifecycleSource>();
        parts.observation = systemObservationDependencies(*bus, bus->events(), access.lanes(), frontmost, nullptr);
        parts.makeTrust = [] { return std::make_shared<GrantedTrust>(); };
        parts.wake = std::make_shared<AXWakeCoordinator>(*bus, access.lanes());
        parts.makeWriter = std::move(makeWriter);
        parts.makeTreeSession = std::move(makeTreeSession);
        parts.frontmostApplication = frontmostApplication();
        parts.ownProcessFocus = [] { return DictationOwnProcessFocus{}; };
        parts.isSecureInputActive = [] { return false; };
        parts.profileForBundleId = [](std::optional<QString> bundleId) {
            return AXAppProfileRegistry::profile(bundleId);
        };
        return std::make_unique<AccessibilityKitComposition>(std::move(parts));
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
                           fdn::mainExecutor(), fdn::SystemClock::instance(), [] { return true; }};
    std::shared_ptr<AXFrontmostApplicationTracker> frontmost = std::make_shared<AXFrontmostApplicationTracker>(nullptr);
    std::unique_ptr<AccessibilityKitComposition> composition;
};

} // namespace AccessibilityKit::testing
