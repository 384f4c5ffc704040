// The process's composition over the real desktop: made once, answering without blocking, and
// its threads gone once the shutdown sequence ran.
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "Platform/Clipboard/session_clipboard.h"

#include "Foundation/shutdown.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/threads.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

namespace AccessibilityKit {
namespace {

using fdn::testing::threadsNamed;

// A thread takes its name once it runs, and a joined thread can still be seen for a moment
// while it exits.
int threadsNamedOnceSettled(const QString& prefix, int expected)
{
    QElapsedTimer waited;
    waited.start();
    int count = threadsNamed(prefix);
    while (count != expected && waited.elapsed() < 2000) {
        QThread::msleep(10);
        count = threadsNamed(prefix);
    }
    return count;
}

TEST(AccessibilityKitCompositionDesktop, itsThreadsEndWithTheShutdownSequence)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
            FAIL() << "no DISPLAY or session bus inside scripts/headless-desktop";
        GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
    }
    const QString accessibilityThreads = QStringLiteral("com.vorela.acce");
    EXPECT_EQ(threadsNamed(accessibilityThreads), 0);

    const std::unique_ptr<AXProcessAccess> access = AXProcessAccess::makeSystem();
    const std::unique_ptr<AccessibilityKitComposition> made = AccessibilityKitComposition::makeSystem(
        *access, Platform::Clipboard::makeSessionClipboard(&fdn::ShutdownSequence::process()));
    AccessibilityKitComposition& composition = *made;
    EXPECT_EQ(&composition.immediate(), &access->immediate());
    EXPECT_EQ(&composition.elements(), &access->elements());
    EXPECT_FALSE(composition.observation().isStopped());
    // The bus and the trust watcher; the fresh verdict's launcher starts its thread with its first launch.
    EXPECT_EQ(threadsNamedOnceSettled(accessibilityThreads, 2), 2);

    // Nothing is frontmost before the center is started and the desktop announced an application.
    const DictationAXFocusState state = fdn::testing::runTask(composition.dictationServices().focusState());
    EXPECT_EQ(state, DictationAXFocusState{});

    fdn::testing::runTask(fdn::ShutdownSequence::process().run());
    EXPECT_TRUE(composition.observation().isStopped());
    EXPECT_EQ(composition.trustMonitor(), nullptr);
    EXPECT_EQ(threadsNamedOnceSettled(accessibilityThreads, 0), 0);
    // What was handed out still answers.
    EXPECT_EQ(composition.immediate().applicationElement(ownProcessIdentifier() + 1), std::nullopt);
    const AXWriteReceipt receipt = fdn::testing::runTask(
        composition.dictationServices().insert(QStringLiteral("x"), AXWriteFallback::abortAndReport, true));
    EXPECT_EQ(receipt.outcome.kind(), AXWriteOutcome::Kind::failed);
}

} // namespace
} // namespace AccessibilityKit
