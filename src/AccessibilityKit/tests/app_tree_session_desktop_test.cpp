// An application tree session made by the composition over the real accessibility bus, following
// the focused field of a GTK3 application: what the user types arrives as an external update,
// and our own announced write arrives as ours.
#include "AccessibilityKit/app_tree_session.h"
#include "ax_desktop_write_fixture.h"

#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Platform::Accessibility::testing::AtspiTestClient;
using Platform::Accessibility::testing::TextTarget;

constexpr auto settleTimeout = 10s;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = settleTimeout)
{
    return testing::pollUntil(done, timeout, {.sleepMs = 5, .drain = testing::PollPace::Drain::pendingFirst});
}

bool typeKeys(const QString& text)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    return xdotool.waitForFinished(5000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

QCoro::Task<void> collect(fdn::AsyncStream<AXTreeSessionEvent> stream,
                          std::shared_ptr<std::vector<AXTreeSessionEvent>> out)
{
    while (true) {
        const std::optional<AXTreeSessionEvent> event = co_await stream.next();
        if (!event)
            break;
        out->push_back(*event);
    }
}

class AppTreeSessionDesktopTest : public testing::DesktopCompositionTest
{
protected:
    void TearDown() override
    {
        if (session)
            session->stop();
        if (composition)
            composition->stop();
        composition.reset();
    }

    std::unique_ptr<AccessibilityKitComposition> makeComposition()
    {
        auto liveSessions = [](AppTreeSessionParts session) -> std::shared_ptr<AppTreeSession> {
            return std::make_shared<LiveAppTreeSession>(std::move(session));
        };
        return composeWith(testing::unavailableWriters(), liveSessions);
    }

    // The latest update whose root text satisfies `matches`, once one has arrived.
    std::optional<AXTreeSessionEvent> updateWhere(const std::function<bool(const QString&)>& matches,
                                                  std::chrono::milliseconds timeout)
    {
        std::optional<AXTreeSessionEvent> found;
        waitUntil(
            [&] {
            for (const AXTreeSessionEvent& event : *events) {
                if (event.change.updatedKind() && event.mirror && event.mirror->root.text
                    && matches(*event.mirror->root.text))
                    found = event;
            }
            return found.has_value();
            },
            timeout);
        return found;
    }

    std::shared_ptr<AppTreeSession> session;
    std::shared_ptr<std::vector<AXTreeSessionEvent>> events = std::make_shared<std::vector<AXTreeSessionEvent>>();
};

TEST_F(AppTreeSessionDesktopTest, followsTheFocusedFieldAndTellsOurWriteFromTheUsers)
{
    TextTarget editor;
    const auto started = startFocused(editor, {QStringLiteral("--text"), QStringLiteral("alpha")});
    ASSERT_TRUE(started);
    const qint32 pid = qint32(editor.processId());
    frontmost->setFrontmostApplication(AXFrontmostApplication{pid, std::nullopt});
    composition = makeComposition();
    composition->start();
    ASSERT_TRUE(waitUntil([&] {
        const AXFocusSnapshot focus = composition->observation().currentFocus();
        return focus.pid == pid && focus.element;
    }));

    session = composition->makeTreeSession(pid, AXTreeSessionPolicy{});
    fdn::spawn(fdn::mainExecutor(),
               [stream = session->events(), out = events]() mutable { return collect(std::move(stream), out); });
    auto declaring = [s = session] { return s->declare(AXInterest::value); };
    fdn::spawn(fdn::mainExecutor(), std::move(declaring));
    auto starting = [s = session] { return s->start(); };
    fdn::spawn(fdn::mainExecutor(), std::move(starting));
    ASSERT_TRUE(waitUntil([&] { return session->isPrimed(); }));
    EXPECT_EQ(session->text(), QStringLiteral("alpha"));
    EXPECT_TRUE(events->front().change.isPrimed());

    // The user types: the change arrives as an update nobody announced.
    ASSERT_TRUE(typeKeys(QStringLiteral("xy")));
    const auto typed = updateWhere([](const QString& text) { return text.contains(QStringLiteral("xy")); }, 5s);
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->isExternalWrite);
    EXPECT_EQ(typed->change.updatedKind(), AXNotificationKind(AXNotificationKind::valueChanged));
    EXPECT_EQ(typed->sessionId, events->front().sessionId);

    // Our announced write arrives as ours. The application may not yet have taken the
    // registration for the element: try again a few times.
    AtspiTestClient atspi(*address, desktopCallTimeout);
    AXObservationCenter& center = composition->observation();
    const AXElementRef field = *center.currentFocus().element;
    std::optional<AXTreeSessionEvent> own;
    for (int attempt = 0; attempt < 5 && !own; ++attempt) {
        ASSERT_TRUE(waitUntil([&] { return !center.hasPendingOwnWrites(); }));
        const QString current = session->text().value_or(QString());
        const QString expected = QStringLiteral("k") + current;
        const AXOwnWriteToken token = center.beginOwnWrite(field, expected, std::nullopt);
        QCoro::waitFor(atspi.insertText(started->field, 0, QStringLiteral("k")));
        center.endOwnWrite(token);
        own = updateWhere([&](const QString& text) { return text == expected; }, 2s);
    }
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isExternalWrite);

    session->stop();
    ASSERT_TRUE(waitUntil([&] { return events->back().change.discardReason().has_value(); }));
    EXPECT_EQ(events->back().change, AXTreeSessionChange::discarded(AXTreeSessionDiscardReason::sessionStopped));
}

} // namespace
} // namespace AccessibilityKit
