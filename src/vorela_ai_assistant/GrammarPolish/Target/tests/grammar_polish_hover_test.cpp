// The hover side over fake fields: admission without accessibility calls, the walk from the
// element under the pointer to its editable ancestor, the paragraph under the pointer with its
// identity, the editor identity registry and the newest-wins hover queue.
#include "GrammarPolish/Target/grammar_polish_hover.h"

#include "fake_element_access.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/threads.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace vorela::grammar_polish {
namespace {

using namespace GrammarPolishHover;
using testing::FakeElement;
using testing::FakeElementAccess;
using testing::FakeServices;
using Kind = GrammarPolishHoverResolution::Kind;

const qint32 host = FakeElementAccess::pid;
const std::optional<QString> bundle = QStringLiteral("org.example.Editor");

class GrammarPolishHoverTest : public ::testing::Test
{
protected:
    void addField(const QString& text)
    {
        FakeElement field;
        field.text = text;
        field.frame = QRectF(100, 100, 400, 200);
        fake.access->add(QStringLiteral("/field"), field);
    }
    // The field under the pointer, in an application whose hit test fails with `hitTest`.
    void addFieldOfAHostFailingItsHitTest(AXFailure hitTest)
    {
        addField(QStringLiteral("A paragraph of text under the pointer."));
        FakeElement application;
        application.role = QStringLiteral("AXApplication");
        application.frame = QRectF();
        fake.access->add(QStringLiteral("/application"), application);
        fake.access->hitTestFailure = hitTest;
    }

    GrammarPolishHoverResolution resolveAt(QPointF point, OwnWindowTest own = {})
    {
        return resolveHover(fake.services, host, bundle, own, point, std::nullopt);
    }

    FakeServices fake;
};

TEST_F(GrammarPolishHoverTest, ourOwnProcessBundleWindowsAndExcludedHostsMissWithoutAnyAccessibilityCall)
{
    addField(QStringLiteral("A paragraph of text."));
    const QPointF point(120, 110);
    EXPECT_EQ(
        resolveHover(fake.services, AccessibilityKit::ownProcessIdentifier(), bundle, {}, point, std::nullopt).kind,
        Kind::definitiveMiss);
    EXPECT_EQ(resolveHover(fake.services, host, QStringLiteral("vorela"), {}, point, std::nullopt).kind,
              Kind::definitiveMiss);
    EXPECT_EQ(resolveHover(fake.services, host, QStringLiteral("org.gnome.Terminal"), {}, point, std::nullopt).kind,
              Kind::definitiveMiss);
    EXPECT_EQ(resolveAt(point, [](QPointF) { return true; }).kind, Kind::definitiveMiss);
    EXPECT_EQ(fake.access->calls(), 0);
}

TEST_F(GrammarPolishHoverTest, thePointerOnTheSecondParagraphGivesThatParagraphWithItsContextAndIdentity)
{
    const QString text = QStringLiteral("First paragraph here.\nSecond paragraph text.");
    addField(text);
    const QRectF second = fake.access->characterRect(QStringLiteral("/field"), 27);
    const GrammarPolishHoverResolution resolution = resolveAt(second.center());
    ASSERT_EQ(resolution.kind, Kind::target);
    const GrammarPolishTarget& target = *resolution.target;
    EXPECT_EQ(target.text, QStringLiteral("Second paragraph text."));
    EXPECT_EQ(target.selectedRange, (GrammarPolishUTF16Range{22, 22}));
    EXPECT_EQ(target.valueRange, (GrammarPolishUTF16Range{22, 22}));
    EXPECT_EQ(target.contextBefore, QStringLiteral("First paragraph here.\n"));
    EXPECT_TRUE(target.anchor.isSelection());
    ASSERT_TRUE(target.ambientContext);
    EXPECT_EQ(target.ambientContext->discoverySource, GrammarPolishDiscoverySource::pointer);
    EXPECT_EQ(target.ambientContext->ancestorHopCount, 0);
    EXPECT_EQ(target.ambientContext->writeProof, GrammarPolishAmbientWriteProof::authoritativeSelectionRange);
    EXPECT_EQ(target.ambientContext->hostProcessIdentifier, host);
    ASSERT_TRUE(target.ambientParagraphIdentity);
    EXPECT_EQ(target.ambientParagraphIdentity->matchingParagraphOrdinal, 0);
    EXPECT_EQ(target.ambientParagraphIdentity->enclosingParagraph,
              (GrammarPolishParagraphDescriptor{QStringLiteral("Second paragraph text."), 0}));
    // A pointer right of the paragraph's last word, still in the field, is inside its band.
    EXPECT_EQ(resolveAt(QPointF(480, second.center().y())).kind, Kind::target);
}

// A field that gives no paragraph is unresolved; one whose reads outlast the budget is not known
// to give none, and is asked again.
TEST_F(GrammarPolishHoverTest, aParagraphStepThatRunsOutOfTimeIsInconclusiveNotUnresolved)
{
    FakeElement blank;
    blank.text = QStringLiteral("   ");
    blank.frame = QRectF(100, 100, 400, 200);
    fake.access->add(QStringLiteral("/field"), blank);
    EXPECT_EQ(resolveAt(QPointF(120, 110)).kind, Kind::unresolved);

    addField(QStringLiteral("A paragraph of text."));
    EXPECT_EQ(resolveAt(QPointF(120, 110)).kind, Kind::target);
    fake.access->beforeValueRead = [this] { fake.clock.advance(resolutionBudget + std::chrono::milliseconds(10)); };
    EXPECT_EQ(resolveAt(QPointF(120, 110)).kind, Kind::inconclusive);
}

TEST_F(GrammarPolishHoverTest, theWalkFindsAnEditableAncestorTwelveHopsUpButNotThirteen)
{
    for (const int hops : {12, 13}) {
        FakeServices local;
        FakeElement editor;
        editor.text = QStringLiteral("Some paragraph in the editor.");
        editor.frame = QRectF(100, 100, 400, 200);
        QString child = QStringLiteral("/editor");
        local.access->add(child, editor);
        for (int level = 1; level <= hops; ++level) {
            const QString path = QStringLiteral("/inner%1").arg(level);
            FakeElement inner;
            inner.role = QStringLiteral("AXGroup");
            inner.editable = false;
            inner.frame = level == hops ? QRectF(100, 100, 400, 200) : QRectF(0, 0, 1, 1);
            inner.parent = child;
            local.access->add(path, inner);
            (*local.access)[child].children.append(path);
            child = path;
        }
        const QString deepest = child;
        const auto discovery = discoverHoveredEditable(local.services, host, local.services.now() + resolutionBudget,
                                                       QPointF(120, 110));
        if (hops == 12) {
            ASSERT_TRUE(discovery);
            EXPECT_EQ(discovery->ancestorHopCount, 12);
            EXPECT_EQ(discovery->editableElement.element.path, QStringLiteral("/editor"));
            EXPECT_EQ(discovery->hitElement->element.path, deepest);
        } else {
            EXPECT_FALSE(discovery);
        }
    }
}

TEST_F(GrammarPolishHoverTest, aCycleInTheParentsIsADefinitiveMiss)
{
    FakeElement a;
    a.role = QStringLiteral("AXGroup");
    a.editable = false;
    a.frame = QRectF(100, 100, 50, 50);
    a.parent = QStringLiteral("/b");
    FakeElement b = a;
    b.frame = QRectF(0, 0, 1, 1);
    b.parent = QStringLiteral("/a");
    b.children = {QStringLiteral("/a")};
    fake.access->add(QStringLiteral("/a"), a);
    fake.access->add(QStringLiteral("/b"), b);
    EXPECT_EQ(resolveAt(QPointF(120, 120)).kind, Kind::definitiveMiss);
}

TEST_F(GrammarPolishHoverTest, aHostThatCannotAnswerTheHitTestIsInconclusiveThenItsFocusedFieldIsUsed)
{
    addFieldOfAHostFailingItsHitTest(AXFailure(AXFailure::Kind::cannotComplete));
    EXPECT_EQ(resolveAt(QPointF(120, 110)).kind, Kind::inconclusive) << "nothing focused to fall back to";
    fake.access->setFocused(QStringLiteral("/field"));
    const GrammarPolishHoverResolution fallback = resolveAt(QPointF(120, 110));
    ASSERT_EQ(fallback.kind, Kind::target);
    EXPECT_EQ(fallback.target->ambientContext->discoverySource, GrammarPolishDiscoverySource::focusedFallback);
    fake.access->hitTestFailure = AXFailure(AXFailure::Kind::invalidElement);
    EXPECT_EQ(resolveAt(QPointF(120, 110)).kind, Kind::definitiveMiss);
}

// A hit test the busy host did not answer tells nothing of the point: its focus on no field (a
// page of a browser whose editor the pointer rests on) is no miss either, and the resting pointer
// is asked about again (under load Firefox's hit test timed out so, and the rail never came).
TEST_F(GrammarPolishHoverTest, aHostThatDidNotAnswerTheHitTestWithNoFieldFocusedIsInconclusive)
{
    FakeElement page;
    page.role = QStringLiteral("AXWebArea");
    page.editable = false;
    page.frame = QRectF(0, 0, 800, 600);
    fake.access->add(QStringLiteral("/page"), page);
    fake.access->setFocused(QStringLiteral("/page"));
    for (const AXFailure::Kind kind : {AXFailure::Kind::cannotComplete, AXFailure::Kind::timedOut}) {
        addFieldOfAHostFailingItsHitTest(AXFailure(kind));
        EXPECT_EQ(resolveAt(QPointF(120, 110)).kind, Kind::inconclusive) << int(kind);
    }
}

TEST(GrammarPolishParagraphIdentity, identicalParagraphsAreToldApartByTheirOrdinals)
{
    GrammarPolishTarget target;
    target.fullText = QStringLiteral("Same words\nOther\nSame words");
    target.text = QStringLiteral("Same words");
    target.valueRange = GrammarPolishUTF16Range{0, 10};
    EXPECT_EQ(paragraphIdentity(target)->matchingParagraphOrdinal, 0);
    target.valueRange = GrammarPolishUTF16Range{17, 10};
    const auto second = paragraphIdentity(target);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->matchingParagraphOrdinal, 1);
    EXPECT_EQ(second->enclosingParagraph, (GrammarPolishParagraphDescriptor{QStringLiteral("Same words"), 1}));
    EXPECT_EQ(second->selectableOccurrence, (GrammarPolishParagraphDescriptor{QStringLiteral("Same words"), 1}));

    // One paragraph: enclosing only when the whole paragraph is the target.
    target.fullText = QStringLiteral("Only one paragraph");
    target.text = QStringLiteral("one");
    target.valueRange = GrammarPolishUTF16Range{5, 3};
    EXPECT_FALSE(paragraphIdentity(target)->enclosingParagraph);
    target.text = target.fullText;
    target.valueRange = GrammarPolishUTF16Range{0, target.fullText.size()};
    EXPECT_TRUE(paragraphIdentity(target)->enclosingParagraph);

    // Past 65,536 units there is no snapshot.
    target.fullText = QString(65537, QLatin1Char('a'));
    target.text = QStringLiteral("aaa");
    target.valueRange = GrammarPolishUTF16Range{0, 3};
    EXPECT_FALSE(paragraphIdentity(target));
}

AXElementRef editor(const QString& path)
{
    return AXElementRef{Platform::Accessibility::ElementHandle{QStringLiteral(":1.9"), path}, host, 1};
}

TEST(GrammarPolishAmbientEditorIdentityRegistry, anEditorThatMovedInItsWindowKeepsItsTokenFromSixtyPercentOverlap)
{
    GrammarPolishAmbientEditorIdentityRegistry registry;
    const AXElementRef window = editor(QStringLiteral("/window"));
    const QRectF frame(0, 0, 100, 100);
    const auto first = registry.identity(host, editor(QStringLiteral("/a")), window, frame);
    // The same element, with a new generation, is the same editor.
    AXElementRef again = editor(QStringLiteral("/a"));
    again.generation = 7;
    EXPECT_EQ(registry.identity(host, again, window, frame), first);
    // A new element whose frame overlaps by 60 %: the same editor; by 59 %: another.
    EXPECT_EQ(registry.identity(host, editor(QStringLiteral("/b")), window, QRectF(40, 0, 100, 100)), first);
    const auto other = registry.identity(host, editor(QStringLiteral("/c")), window, QRectF(81, 0, 100, 100));
    EXPECT_NE(other.token, first.token);
    // Without a window only the exact element keeps a token.
    const auto windowless = registry.identity(host, editor(QStringLiteral("/d")), std::nullopt, frame);
    EXPECT_NE(windowless.token, first.token);
    EXPECT_NE(windowless.token, other.token);
}

TEST(GrammarPolishAmbientEditorIdentityRegistry, theLeastRecentlyUsedEditorIsForgottenAfter128)
{
    GrammarPolishAmbientEditorIdentityRegistry registry;
    const auto first = registry.identity(host, editor(QStringLiteral("/e0")), std::nullopt, QRectF());
    quint64 highest = first.token;
    for (int i = 1; i <= 128; ++i)
        highest = registry.identity(host, editor(QStringLiteral("/e%1").arg(i)), std::nullopt, QRectF()).token;
    const auto back = registry.identity(host, editor(QStringLiteral("/e0")), std::nullopt, QRectF());
    EXPECT_EQ(back.token, highest + 1);
    // A lookup protects an entry: /e2 looked up now outlives /e3.
    registry.identity(host, editor(QStringLiteral("/e2")), std::nullopt, QRectF());
    registry.identity(host, editor(QStringLiteral("/new")), std::nullopt, QRectF());
    EXPECT_NE(registry.identity(host, editor(QStringLiteral("/e3")), std::nullopt, QRectF()).token, quint64(3));
    EXPECT_EQ(registry.identity(host, editor(QStringLiteral("/e2")), std::nullopt, QRectF()).token, quint64(3));
}

TEST(GrammarPolishHoverResolutionExecutor, onlyTheNewestPendingRequestIsResolved)
{
    GrammarPolishHoverResolutionExecutor executor;
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    bool busyStarted = false;
    QStringList resolved;
    QList<std::pair<QString, Kind>> completed;
    auto request = [&](QString name, bool blocks) {
        executor.submit(
            [&, name, blocks] {
            if (blocks) {
                std::unique_lock wait(lock);
                busyStarted = true;
                released.wait(wait, [&] { return open; });
            }
            std::lock_guard guard(lock);
            resolved.append(name);
            return GrammarPolishHoverResolution::unresolved();
            },
            [&, name](GrammarPolishHoverResolution result) {
            completed.append({name, result.kind});
        });
    };
    request(QStringLiteral("busy"), true);
    // The queue is busy with the first request before the next two come.
    QElapsedTimer started;
    started.start();
    while (started.elapsed() < 5000 && [&] {
        std::lock_guard guard(lock);
        return !busyStarted;
    }())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    request(QStringLiteral("A"), false);
    request(QStringLiteral("B"), false);
    {
        std::lock_guard guard(lock);
        open = true;
    }
    released.notify_all();
    QElapsedTimer timer;
    timer.start();
    while (completed.size() < 3 && timer.elapsed() < 5000) {
        fdn::mainExecutor().runPending();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(completed.size(), 3);
    EXPECT_EQ(resolved, (QStringList{QStringLiteral("busy"), QStringLiteral("B")}));
    EXPECT_EQ(completed[1], (std::pair{QStringLiteral("A"), Kind::definitiveMiss}));
    EXPECT_EQ(completed[2], (std::pair{QStringLiteral("B"), Kind::unresolved}));
}

// The queue holds a thread only while the pointer hovers: none before the first request, none
// 10 s after the last, and the next request is resolved on a new one.
TEST(GrammarPolishHoverResolutionExecutor, holdsAThreadOnlyWhileRequestsCome)
{
    using fdn::testing::threadsNamed;
    const QString thread = QStringLiteral("com.vorela.Gram");
    GrammarPolishHoverResolutionExecutor executor;
    // An earlier test's joined thread may linger in /proc for a moment.
    EXPECT_TRUE(fdn::testing::eventually([&] { return threadsNamed(thread) == 0; }));

    QStringList completed;
    auto request = [&](const QString& name) {
        executor.submit([] { return GrammarPolishHoverResolution::unresolved(); },
                        [&, name](GrammarPolishHoverResolution result) {
            if (result.kind == Kind::unresolved)
                completed.append(name);
        });
    };
    request(QStringLiteral("first"));
    ASSERT_TRUE(fdn::testing::eventually([&] { return completed.size() == 1; }));
    EXPECT_EQ(threadsNamed(thread), 1);
    ASSERT_TRUE(fdn::testing::eventually([&] { return threadsNamed(thread) == 0; }, std::chrono::seconds(15)));

    request(QStringLiteral("after the end"));
    ASSERT_TRUE(fdn::testing::eventually([&] { return completed.size() == 2; }));
    EXPECT_EQ(completed, (QStringList{QStringLiteral("first"), QStringLiteral("after the end")}));
}

} // namespace
} // namespace vorela::grammar_polish
