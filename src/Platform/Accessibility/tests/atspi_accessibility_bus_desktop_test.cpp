// The AT-SPI2 implementation against a real GTK3 application: the focused field's facts in one
// pipelined read, its text and selection in UTF-16 although GTK counts code points, a write, and
// a hung application ending each call at its time-out.
#include "Platform/Accessibility/atspi_accessibility_bus.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "atspi_test_client.h"
#include "text_target.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>
#include <thread>

namespace Platform::Accessibility::testing {
namespace {

using namespace std::chrono_literals;

// An object on the accessibility bus that answers every method with the wrong types.
class MalformedObject final : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QVariantList wrong;
        const QString member = message.member();
        if (member == QLatin1String("GetRole") || member == QLatin1String("GetState"))
            wrong << QStringLiteral("oops");
        else if (member == QLatin1String("GetAttributes") || member == QLatin1String("GetChildren"))
            wrong << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        else if (member == QLatin1String("Get"))
            wrong << QVariant::fromValue(QDBusVariant(QStringList{QStringLiteral("x")}));
        else
            wrong << 1 << QStringLiteral("two");
        connection.send(message.createReply(wrong));
        return true;
    }
};

// An application's tree on the accessibility bus: each node's role, states and children, as
// AT-SPI answers them.
class FixtureTree final : public QDBusVirtualObject
{
public:
    struct Node
    {
        quint32 role = 0;
        bool focused = false;
        QStringList children;
        bool editable = false;
        // A busy application: the call goes unanswered until the caller's time-out.
        bool answersState = true;
        bool answersChildren = true;
    };

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const auto node = nodes.constFind(message.path());
        if (node == nodes.constEnd()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), {}));
            return true;
        }
        QDBusMessage reply = message.createReply();
        const QString member = message.member();
        if ((member == QLatin1String("GetState") && !node->answersState)
            || (member == QLatin1String("GetChildren") && !node->answersChildren))
            return true;
        if (member == QLatin1String("GetState")) {
            const uint showing = 1u << 25;
            const uint focused = node->focused ? 1u << 12 : 0u;
            const uint editable = node->editable ? 1u << 7 : 0u;
            reply << QVariant::fromValue(QList<uint>{showing | focused | editable, 0u});
        } else if (member == QLatin1String("GetRole")) {
            reply << uint(node->role);
        } else if (member == QLatin1String("GetChildren")) {
            QList<AccessibleRef> children;
            for (const QString& child : node->children)
                children.append(AccessibleRef{connection.baseService(), QDBusObjectPath(child)});
            reply << QVariant::fromValue(children);
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), {});
        }
        connection.send(reply);
        return true;
    }

    QHash<QString, Node> nodes;
};

// A fixture tree at "/tree" of a connection of its own to the bus at `address`, while it lives.
class ServedTree
{
public:
    ServedTree(const QString& address, const QString& name)
        : m_name(name)
        , m_server(QDBusConnection::connectToBus(address, name))
    {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        m_served = m_server.isConnected()
            && m_server.registerVirtualObject(QStringLiteral("/tree"), &tree, QDBusConnection::SubPath);
    }
    ~ServedTree()
    {
        m_server.unregisterObject(QStringLiteral("/tree"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_name);
    }
    bool served() const { return m_served; }
    ElementHandle root() const { return ElementHandle{m_server.baseService(), QStringLiteral("/tree")}; }

    FixtureTree tree;

private:
    QString m_name;
    QDBusConnection m_server;
    bool m_served = false;
};

class AtspiAccessibilityBusDesktopTest : public DesktopTest
{
protected:
    // Starts the target with `text` and the caret at `caret` code points; finds its field.
    void startTarget(const QString& text, int caret)
    {
        const std::optional<FocusedTarget> started = startFocused(
            target, {QStringLiteral("--text"), text, QStringLiteral("--caret"), QString::number(caret)});
        ASSERT_TRUE(started);
        field = ElementHandle{started->field.service, started->field.path.path()};
    }

    TextTarget target;
    ElementHandle field;
    AtspiAccessibilityBus bus;
};

// Waits for `handle` with this thread blocked, as a caller on the main thread waits for the bus:
// nothing this thread serves answers meanwhile. Whether it finished within `limit`.
template<typename R>
bool finishedWhileBlocked(const fdn::TaskHandle<R>& handle, std::chrono::milliseconds limit)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!handle.isFinished() && elapsed.elapsed() < limit.count())
        std::this_thread::sleep_for(5ms);
    return handle.isFinished();
}

TEST_F(AtspiAccessibilityBusDesktopTest, readsTheFocusedFieldInOnePipelinedReadWithUtf16Offsets)
{
    // "a😀b cd": GTK counts 6 code points, the module 7 UTF-16 units; the caret after "b".
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b cd");
    ASSERT_NO_FATAL_FAILURE(startTarget(text, 3));

    const QStringList names = {QStringLiteral("AXRole"),
                               QStringLiteral("AXSubrole"),
                               QStringLiteral("AXIsEditable"),
                               QStringLiteral("AXIdentifier"),
                               QStringLiteral("AXPlaceholderValue"),
                               QStringLiteral("AXValue"),
                               QStringLiteral("AXSelectedTextRange"),
                               QStringLiteral("AXCaretOffset"),
                               QStringLiteral("AXNumberOfCharacters"),
                               QStringLiteral("AXFocused"),
                               QStringLiteral("AXChildren")};
    auto read = [this, names]() { return bus.copyMultipleAttributeValues(field, names, 500ms); };
    const Reply<MultipleValues> reply = onBus(bus, std::move(read));
    ASSERT_TRUE(reply.ok()) << reply.status;
    const MultipleValues& v = reply.value;
    EXPECT_EQ(std::get<QString>(v.values.value(QStringLiteral("AXRole"))).toStdString(), "AXTextField");
    EXPECT_EQ(v.failures.value(QStringLiteral("AXSubrole")), Status::noValue);
    EXPECT_EQ(std::get<bool>(v.values.value(QStringLiteral("AXIsEditable"))), true);
    EXPECT_EQ(std::get<bool>(v.values.value(QStringLiteral("AXFocused"))), true);
    EXPECT_EQ(std::get<QString>(v.values.value(QStringLiteral("AXValue"))), text);
    EXPECT_EQ(std::get<TextRange>(v.values.value(QStringLiteral("AXSelectedTextRange"))), (TextRange{4, 0}));
    EXPECT_EQ(std::get<qint64>(v.values.value(QStringLiteral("AXCaretOffset"))), 4);
    EXPECT_EQ(std::get<qint64>(v.values.value(QStringLiteral("AXNumberOfCharacters"))), 7);
    EXPECT_TRUE(std::get<QList<ElementHandle>>(v.values.value(QStringLiteral("AXChildren"))).isEmpty());
    // Every name has an answer: a value or a failure.
    for (const QString& name : names)
        EXPECT_TRUE(v.values.contains(name) || v.failures.contains(name)) << name.toStdString();

    auto role = [this]() { return bus.copyAttributeValue(field, QStringLiteral("AXNoSuchAttribute"), 500ms); };
    EXPECT_EQ(onBus(bus, std::move(role)).status, Status::attributeUnsupported);

    const TextRange emoji{1, 2};
    auto slice = [this, emoji]() {
        return bus.copyParameterizedAttributeValue(field, QStringLiteral("AXStringForRange"), emoji, 500ms);
    };
    const Reply<RawValue> sliced = onBus(bus, std::move(slice));
    ASSERT_TRUE(sliced.ok()) << sliced.status;
    EXPECT_EQ(std::get<QString>(sliced.value), QString::fromUcs4(U"\U0001F600"));
}

TEST_F(AtspiAccessibilityBusDesktopTest, replacesTheSelectionAtAUtf16Offset)
{
    const QString text = QString::fromUcs4(U"\U0001F600") + QStringLiteral("x");
    ASSERT_NO_FATAL_FAILURE(startTarget(text, 1));
    auto write = [this]() {
        return bus.setAttributeValue(field, QStringLiteral("AXSelectedText"), QStringLiteral("é!"), 500ms);
    };
    const Reply<std::monostate> written = onBus(bus, std::move(write));
    ASSERT_TRUE(written.ok()) << written.status;
    // GTK reports the deletion and the insertion apart; the last report is the field's text.
    const QString expected = QString::fromUcs4(U"\U0001F600") + QStringLiteral("é!x");
    QString last;
    while (auto report = QCoro::waitFor(target.nextReport(QStringLiteral("text "), startTimeout))) {
        last = *report;
        if (last == expected)
            break;
    }
    EXPECT_EQ(last, expected);
}

// Positions, lines and text positions of a GTK text view, in UTF-16 although GTK counts code
// points: what a rewrite's target resolution asks of a field.
TEST_F(AtspiAccessibilityBusDesktopTest, answersPositionsLinesAndTextPositionsInUtf16)
{
    // "first line\nsecond 😀 line": the second line starts at 11, the emoji at 18 (two units).
    const QString text = QStringLiteral("first line\nsecond ") + QString::fromUcs4(U"\U0001F600")
        + QStringLiteral(" line");
    const std::optional<FocusedTarget> started = startFocused(
        target, {QStringLiteral("--view"), QStringLiteral("1"), QStringLiteral("--text"), text});
    ASSERT_TRUE(started);
    field = ElementHandle{started->field.service, started->field.path.path()};
    auto ask = [this](QString attribute, RawValue parameter) {
        auto call = [this, attribute, parameter]() {
            return bus.copyParameterizedAttributeValue(field, attribute, parameter, 500ms);
        };
        return onBus(bus, std::move(call));
    };

    const Reply<RawValue> firstLine = ask(QStringLiteral("AXLineForIndex"), qint64(3));
    const Reply<RawValue> secondLine = ask(QStringLiteral("AXLineForIndex"), qint64(21));
    ASSERT_TRUE(firstLine.ok() && secondLine.ok()) << firstLine.status << " " << secondLine.status;
    EXPECT_EQ(std::get<qint64>(firstLine.value), 0);
    EXPECT_EQ(std::get<qint64>(secondLine.value), 11);
    const Reply<RawValue> lineRange = ask(QStringLiteral("AXTextMarkerRangeForLine"), qint64(11));
    ASSERT_TRUE(lineRange.ok()) << lineRange.status;
    const auto& line = std::get<TextPositionRange>(lineRange.value);
    EXPECT_EQ(line.start.offset, 11);
    EXPECT_EQ(line.end.offset, text.size());

    const Reply<RawValue> next = ask(QStringLiteral("AXNextTextMarkerForTextMarker"), TextPosition{field, 18});
    ASSERT_TRUE(next.ok()) << next.status;
    EXPECT_EQ(std::get<TextPosition>(next.value).offset, 20);
    const Reply<RawValue> previous = ask(QStringLiteral("AXPreviousTextMarkerForTextMarker"), TextPosition{field, 20});
    ASSERT_TRUE(previous.ok()) << previous.status;
    EXPECT_EQ(std::get<TextPosition>(previous.value).offset, 18);
    EXPECT_EQ(ask(QStringLiteral("AXNextTextMarkerForTextMarker"), TextPosition{field, text.size()}).status,
              Status::noValue);
    const Reply<RawValue> whole = ask(QStringLiteral("AXTextMarkerRangeForUIElement"), field);
    ASSERT_TRUE(whole.ok()) << whole.status;
    EXPECT_EQ(std::get<TextPositionRange>(whole.value).end.offset, text.size());

    // The character "c" of "second" (index 13): its bounds, and the range at their centre.
    const Reply<RawValue> bounds = ask(QStringLiteral("AXBoundsForRange"), TextRange{13, 1});
    ASSERT_TRUE(bounds.ok()) << bounds.status;
    const Rect box = std::get<Rect>(bounds.value);
    ASSERT_GT(box.size.width, 0);
    const Reply<RawValue> markerBounds = ask(QStringLiteral("AXBoundsForTextMarkerRange"),
                                             TextPositionRange{TextPosition{field, 13}, TextPosition{field, 14}});
    ASSERT_TRUE(markerBounds.ok()) << markerBounds.status;
    EXPECT_EQ(std::get<Rect>(markerBounds.value), box);
    const Point centre{box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};
    const Reply<RawValue> atPoint = ask(QStringLiteral("AXRangeForPosition"), centre);
    ASSERT_TRUE(atPoint.ok()) << atPoint.status;
    EXPECT_EQ(std::get<TextRange>(atPoint.value), (TextRange{13, 1}));
}

// Qt 6.4 has no GetStringAtOffset: its lines come from the line boundary instead.
TEST_F(AtspiAccessibilityBusDesktopTest, answersLinesAndPositionsOfAQtField)
{
    const QString text = QStringLiteral("hello world");
    // Qt asks only as it starts whether to expose itself.
    auto enable = [this]() { return bus.requestTrust(500ms); };
    ASSERT_TRUE(onBus(bus, std::move(enable)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const std::optional<FocusedTarget> started = startFocused(target, QStringLiteral(VORELA_QT_TEXT_TARGET),
                                                              {QStringLiteral("--text"), text}, environment);
    ASSERT_TRUE(started);
    field = ElementHandle{started->field.service, started->field.path.path()};
    auto ask = [this](QString attribute, RawValue parameter) {
        auto call = [this, attribute, parameter]() {
            return bus.copyParameterizedAttributeValue(field, attribute, parameter, 500ms);
        };
        return onBus(bus, std::move(call));
    };
    const Reply<RawValue> lineNumber = ask(QStringLiteral("AXLineForIndex"), qint64(4));
    ASSERT_TRUE(lineNumber.ok()) << lineNumber.status;
    EXPECT_EQ(std::get<qint64>(lineNumber.value), 0);
    const Reply<RawValue> lineRange = ask(QStringLiteral("AXTextMarkerRangeForLine"), qint64(0));
    ASSERT_TRUE(lineRange.ok()) << lineRange.status;
    EXPECT_EQ(std::get<TextPositionRange>(lineRange.value).end.offset, text.size());
    const Reply<RawValue> bounds = ask(QStringLiteral("AXBoundsForRange"), TextRange{4, 1});
    ASSERT_TRUE(bounds.ok()) << bounds.status;
    const Rect box = std::get<Rect>(bounds.value);
    const Point centre{box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};
    const Reply<RawValue> atPoint = ask(QStringLiteral("AXRangeForPosition"), centre);
    ASSERT_TRUE(atPoint.ok()) << atPoint.status;
    EXPECT_EQ(std::get<TextRange>(atPoint.value).location, 4);
}

// Three reads of one batch convert through the field's whole text (GTK counts code points): each
// gets it, the last as well as the first.
TEST_F(AtspiAccessibilityBusDesktopTest, readsTheValueTheSelectedRangeAndTheSelectedTextInOneBatch)
{
    // "a😀b cd" with "😀b " selected: code points 1 to 4, UTF-16 units 1 to 5.
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b cd");
    const std::optional<FocusedTarget> started = startFocused(target,
                                                              {QStringLiteral("--text"), text,
                                                               QStringLiteral("--caret"), QStringLiteral("1"),
                                                               QStringLiteral("--select-to"), QStringLiteral("4")});
    ASSERT_TRUE(started);
    field = ElementHandle{started->field.service, started->field.path.path()};
    const QStringList names = {QStringLiteral("AXValue"), QStringLiteral("AXSelectedTextRange"),
                               QStringLiteral("AXSelectedText")};
    auto read = [this, names]() { return bus.copyMultipleAttributeValues(field, names, 500ms); };
    const Reply<MultipleValues> reply = onBus(bus, std::move(read));
    ASSERT_TRUE(reply.ok()) << reply.status;
    const MultipleValues& v = reply.value;
    EXPECT_EQ(std::get<QString>(v.values.value(QStringLiteral("AXValue"))), text);
    EXPECT_EQ(std::get<TextRange>(v.values.value(QStringLiteral("AXSelectedTextRange"))), (TextRange{1, 4}));
    EXPECT_EQ(std::get<QString>(v.values.value(QStringLiteral("AXSelectedText"))),
              QString::fromUcs4(U"\U0001F600") + QStringLiteral("b "));
}

// A write over a selection takes the old text out before the new goes in: undone one edit at a
// time, the field never shows both texts side by side.
TEST_F(AtspiAccessibilityBusDesktopTest, replacesASelectionByDeletingBeforeInserting)
{
    const std::optional<FocusedTarget> started = startFocused(target,
                                                              {QStringLiteral("--text"), QStringLiteral("abcd"),
                                                               QStringLiteral("--caret"), QStringLiteral("1"),
                                                               QStringLiteral("--select-to"), QStringLiteral("3")});
    ASSERT_TRUE(started);
    field = ElementHandle{started->field.service, started->field.path.path()};
    auto write = [this]() {
        return bus.setAttributeValue(field, QStringLiteral("AXSelectedText"), QStringLiteral("XY"), 500ms);
    };
    const Reply<std::monostate> written = onBus(bus, std::move(write));
    ASSERT_TRUE(written.ok()) << written.status;
    QStringList reports;
    while (auto report = QCoro::waitFor(target.nextReport(QStringLiteral("text "), startTimeout))) {
        reports.append(*report);
        if (*report == QLatin1String("aXYd"))
            break;
    }
    EXPECT_TRUE(reports.contains(QStringLiteral("ad"))) << reports.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(reports.contains(QStringLiteral("abcXYd"))) << reports.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(reports.last(), QStringLiteral("aXYd"));
}

// A loaded program answers the delete past the call's time-out, the old text already out: the new
// text still follows it, and the write says it may not be done, never that it failed.
TEST_F(AtspiAccessibilityBusDesktopTest, aDeleteAnsweredPastItsTimeOutIsStillFollowedByTheNewText)
{
    const std::optional<FocusedTarget> started = startFocused(
        target,
        {QStringLiteral("--view"), QStringLiteral("1"), QStringLiteral("--text"), QStringLiteral("abcd"),
         QStringLiteral("--caret"), QStringLiteral("1"), QStringLiteral("--select-to"), QStringLiteral("3"),
         QStringLiteral("--slow-deletes"), QStringLiteral("1500")});
    ASSERT_TRUE(started);
    field = ElementHandle{started->field.service, started->field.path.path()};
    auto write = [this]() {
        return bus.setAttributeValue(field, QStringLiteral("AXSelectedText"), QStringLiteral("XY"), 500ms);
    };
    const Reply<std::monostate> written = onBus(bus, std::move(write));
    EXPECT_EQ(written.status, Status::cannotComplete);
    QStringList reports;
    while (auto report = QCoro::waitFor(target.nextReport(QStringLiteral("text "), 10s))) {
        reports.append(*report);
        if (*report == QLatin1String("aXYd"))
            break;
    }
    ASSERT_FALSE(reports.isEmpty()) << "the field never changed";
    EXPECT_EQ(reports.last(), QStringLiteral("aXYd")) << reports.join(QLatin1Char('|')).toStdString();
}

// Past 256 units GTK's bounds are those of the first and last 128: both ends still inside.
TEST_F(AtspiAccessibilityBusDesktopTest, boundsOfALongGtkRangeCoverBothEnds)
{
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("line %1 of a long paragraph\n").arg(i);
    const std::optional<FocusedTarget> started = startFocused(
        target, {QStringLiteral("--view"), QStringLiteral("1"), QStringLiteral("--text"), text});
    ASSERT_TRUE(started);
    field = ElementHandle{started->field.service, started->field.path.path()};
    auto bounds = [this](TextRange range) {
        auto call = [this, range]() {
            return bus.copyParameterizedAttributeValue(field, QStringLiteral("AXBoundsForRange"), range, 500ms);
        };
        const Reply<RawValue> reply = onBus(bus, std::move(call));
        return reply.ok() ? std::get<Rect>(reply.value) : Rect{};
    };
    const qint64 length = text.size() - 1;
    ASSERT_GT(length, 256);
    const Rect all = bounds(TextRange{0, length});
    const Rect first = bounds(TextRange{0, 1});
    const Rect last = bounds(TextRange{length - 1, 1});
    ASSERT_GT(first.size.height, 0);
    ASSERT_GT(last.size.height, 0);
    EXPECT_LE(all.origin.y, first.origin.y);
    EXPECT_GE(all.origin.y + all.size.height, last.origin.y + last.size.height);
}

TEST_F(AtspiAccessibilityBusDesktopTest, answersWhetherApplicationsExposeThemselvesAndEnablesItOnRequest)
{
    auto enabled = [this]() { return bus.isEnabled(500ms); };
    EXPECT_TRUE(onBus(bus, enabled).has_value());
    auto request = [this]() { return bus.requestTrust(500ms); };
    EXPECT_TRUE(onBus(bus, request));
    EXPECT_EQ(onBus(bus, enabled), std::optional<bool>(true));
}

TEST_F(AtspiAccessibilityBusDesktopTest, aHungApplicationEndsEachCallAtItsTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(startTarget(QStringLiteral("hello"), 0));
    ASSERT_TRUE(target.hang());
    for (const auto timeout : {50ms, 200ms}) {
        QElapsedTimer elapsed;
        elapsed.start();
        auto read = [this, timeout]() { return bus.copyAttributeValue(field, QStringLiteral("AXRole"), timeout); };
        const Reply<RawValue> reply = onBus(bus, std::move(read));
        const auto took = elapsed.elapsed();
        EXPECT_EQ(reply.status, Status::cannotComplete);
        // libdbus's time-outs run on Qt's coarse timers, which may fire up to 5 % early.
        EXPECT_GE(took, timeout.count() * 95 / 100 - 1);
        EXPECT_LE(took, timeout.count() + 100);
    }
}

TEST_F(AtspiAccessibilityBusDesktopTest, anApplicationQuittingMidCallEndsTheCallAndLaterOnesFindNoElement)
{
    ASSERT_NO_FATAL_FAILURE(startTarget(QStringLiteral("hello"), 0));
    ASSERT_TRUE(target.hang());
    QElapsedTimer elapsed;
    elapsed.start();
    auto read = [this]() { return bus.copyAttributeValue(field, QStringLiteral("AXValue"), 2000ms); };
    auto pending = fdn::spawn(bus.executor(), std::move(read));
    QCoro::waitFor(fdn::sleep(50ms));
    ASSERT_EQ(::kill(pid_t(target.processId()), SIGKILL), 0);
    const Reply<RawValue> ended = QCoro::waitFor(pending.value());
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_EQ(ended.status, Status::cannotComplete);
    auto again = [this]() { return bus.copyAttributeValue(field, QStringLiteral("AXRole"), 500ms); };
    EXPECT_EQ(onBus(bus, std::move(again)).status, Status::invalidElement);
}

TEST_F(AtspiAccessibilityBusDesktopTest, transfersNoTextAboveTheCap)
{
    ASSERT_NO_FATAL_FAILURE(startTarget(QStringLiteral("hello"), 0));
    AtspiAccessibilityBus capped(Limits{4, 10});
    auto whole = [&capped, this]() { return capped.copyAttributeValue(field, QStringLiteral("AXValue"), 500ms); };
    EXPECT_EQ(onBus(capped, std::move(whole)).status, Status::noValue);
    // GTK ranges come from the text up to their end: within the cap they are read, past it refused.
    const TextRange start{0, 2};
    auto slice = [&capped, this, start]() {
        return capped.copyParameterizedAttributeValue(field, QStringLiteral("AXStringForRange"), start, 500ms);
    };
    const Reply<RawValue> head = onBus(capped, std::move(slice));
    ASSERT_EQ(head.status, Status::success);
    EXPECT_EQ(head.value, RawValue(QStringLiteral("he")));
    const TextRange end{3, 2};
    auto tail = [&capped, this, end]() {
        return capped.copyParameterizedAttributeValue(field, QStringLiteral("AXStringForRange"), end, 500ms);
    };
    EXPECT_EQ(onBus(capped, std::move(tail)).status, Status::noValue);
    auto count = [&capped, this]() {
        return capped.copyAttributeValue(field, QStringLiteral("AXNumberOfCharacters"), 500ms);
    };
    EXPECT_EQ(onBus(capped, std::move(count)).status, Status::noValue);
}

TEST_F(AtspiAccessibilityBusDesktopTest, malformedRepliesGiveFailuresAndNoValues)
{
    QDBusConnection server = QDBusConnection::connectToBus(*address, QStringLiteral("vorela-malformed"));
    ASSERT_TRUE(server.isConnected());
    MalformedObject object;
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/bad"), &object));
    const ElementHandle bad{server.baseService(), QStringLiteral("/bad")};
    const QStringList names = {QStringLiteral("AXRole"),
                               QStringLiteral("AXIsEditable"),
                               QStringLiteral("AXValue"),
                               QStringLiteral("AXChildren"),
                               QStringLiteral("AXParent"),
                               QStringLiteral("AXPosition"),
                               QStringLiteral("AXTitle"),
                               QStringLiteral("AXSelectedTextRange"),
                               QStringLiteral("AXPlaceholderValue")};
    auto read = [this, bad, names]() { return bus.copyMultipleAttributeValues(bad, names, 500ms); };
    const Reply<MultipleValues> reply = onBus(bus, std::move(read));
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.value.values.isEmpty());
    for (const QString& name : names)
        EXPECT_EQ(reply.value.failures.value(name), Status::failure) << name.toStdString();
    server.unregisterObject(QStringLiteral("/bad"));
    QDBusConnection::disconnectFromBus(QStringLiteral("vorela-malformed"));
}

// The deepest focused element below a focused container wins; a focused container with nothing
// focused inside it is the answer itself. Konsole's terminal sits five levels below a focused
// filler, beside a menu bar; Chromium answers its page as focused while a textarea in it has the
// focus. A Qt 5 widget says it has the focus when its focus proxy holds it: a KDE editor's status
// bar buttons and the frames around its view all report it, the buttons a level above the view in
// another branch of the window; the view, editable, is the focused element, not the first button
// (where a paste and grammar polish found no field), and a button holding the focus alone is the
// answer, editable or not.
TEST_F(AtspiAccessibilityBusDesktopTest, findsTheFocusedElementBelowAFocusedContainer)
{
    qDBusRegisterMetaType<AccessibleRef>();
    qDBusRegisterMetaType<QList<AccessibleRef>>();
    QDBusConnection server = QDBusConnection::connectToBus(*address, QStringLiteral("vorela-fixture-tree"));
    ASSERT_TRUE(server.isConnected());
    namespace R = Atspi::Role;
    const QString w = QStringLiteral("/tree/window");
    const QString f = w + QStringLiteral("/filler");
    const QString document = w + QStringLiteral("/document");
    const QString area = w + QStringLiteral("/area");
    const QString split = area + QStringLiteral("/frame/split");
    const QString holder = split + QStringLiteral("/layers/holder");
    const QString view = holder + QStringLiteral("/view");
    const QString bar = w + QStringLiteral("/layers/bar");
    struct Case
    {
        const char* name;
        QHash<QString, FixtureTree::Node> nodes;
        QString inside;
        // Without their focus, the answer is `afterwards`.
        QStringList unfocused;
        QString afterwards;
    };
    const Case cases[] = {
        {"a terminal below a filler",
         {
             {QStringLiteral("/tree"), {R::application, false, {w}}},
             {w, {R::frame, false, {w + QStringLiteral("/menu"), f}}},
             {w + QStringLiteral("/menu"), {R::menuBar, false, {}}},
             {f, {R::filler, true, {f + QStringLiteral("/a"), f + QStringLiteral("/side")}}},
             {f + QStringLiteral("/side"), {R::panel, false, {}}},
             {f + QStringLiteral("/a"), {R::panel, false, {f + QStringLiteral("/a/b")}}},
             {f + QStringLiteral("/a/b"), {R::splitPane, false, {f + QStringLiteral("/a/b/c")}}},
             {f + QStringLiteral("/a/b/c"), {R::scrollPane, false, {f + QStringLiteral("/a/b/c/d")}}},
             {f + QStringLiteral("/a/b/c/d"), {R::panel, false, {f + QStringLiteral("/a/b/c/d/terminal")}}},
             {f + QStringLiteral("/a/b/c/d/terminal"), {R::terminal, true, {}}},
         },
         f + QStringLiteral("/a/b/c/d/terminal"),
         {f + QStringLiteral("/a/b/c/d/terminal")},
         f},
        {"a textarea in a web page",
         {
             {QStringLiteral("/tree"), {R::application, false, {w}}},
             {w, {R::frame, false, {document}}},
             {document,
              {R::documentWeb, true, {document + QStringLiteral("/heading"), document + QStringLiteral("/section")}}},
             {document + QStringLiteral("/heading"), {R::heading, false, {}}},
             {document + QStringLiteral("/section"), {R::section, false, {document + QStringLiteral("/section/text")}}},
             {document + QStringLiteral("/section/text"), {R::entry, true, {}}},
         },
         document + QStringLiteral("/section/text"),
         {document + QStringLiteral("/section/text")},
         document},
        {"an editor's view among the widgets whose focus proxy it is",
         {
             {QStringLiteral("/tree"), {R::application, false, {w}}},
             {w, {R::frame, false, {area, w + QStringLiteral("/layers")}}},
             {area, {R::splitPane, false, {area + QStringLiteral("/frame")}}},
             {area + QStringLiteral("/frame"), {R::panel, false, {split}}},
             {split, {R::filler, true, {split + QStringLiteral("/layers")}}},
             {split + QStringLiteral("/layers"), {R::layeredPane, false, {holder}}},
             {holder, {R::filler, true, {view}}},
             {view, {R::text, true, {}, true}},
             // The status bar, a level above the view's frames: found first.
             {w + QStringLiteral("/layers"), {R::layeredPane, false, {bar}}},
             {bar, {R::filler, true, {bar + QStringLiteral("/buttons")}}},
             {bar + QStringLiteral("/buttons"),
              {R::filler, false, {bar + QStringLiteral("/buttons/mode"), bar + QStringLiteral("/buttons/zoom")}}},
             {bar + QStringLiteral("/buttons/mode"), {R::pushButton, true, {}}},
             {bar + QStringLiteral("/buttons/zoom"), {R::pushButton, true, {}}},
         },
         view,
         {split, holder, view, bar + QStringLiteral("/buttons/zoom")},
         bar + QStringLiteral("/buttons/mode")},
    };
    FixtureTree tree;
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/tree"), &tree, QDBusConnection::SubPath));
    const ElementHandle root{server.baseService(), QStringLiteral("/tree")};
    auto focused = [this, root]() { return bus.copyAttributeValue(root, QStringLiteral("AXFocusedUIElement"), 500ms); };
    for (const Case& c : cases) {
        tree.nodes = c.nodes;
        Reply<RawValue> reply = onBus(bus, focused);
        ASSERT_EQ(reply.status, Status::success) << c.name;
        EXPECT_EQ(reply.value, RawValue(ElementHandle{server.baseService(), c.inside})) << c.name;

        for (const QString& path : c.unfocused)
            tree.nodes[path].focused = false;
        reply = onBus(bus, focused);
        ASSERT_EQ(reply.status, Status::success) << c.name;
        EXPECT_EQ(reply.value, RawValue(ElementHandle{server.baseService(), c.afterwards})) << c.name;
    }

    server.unregisterObject(QStringLiteral("/tree"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("vorela-fixture-tree"));
}

// A loaded browser leaves calls inside its tree unanswered past their time-out: a search that
// reached its focused field through none of them says so, and is no answer that nothing there has
// the focus. A tree that answers every call with no focus in it still says there is none.
TEST_F(AtspiAccessibilityBusDesktopTest, aFocusSearchCutShortByUnansweredCallsSaysSo)
{
    ServedTree served(*address, QStringLiteral("vorela-fixture-busy-tree"));
    ASSERT_TRUE(served.served());
    namespace R = Atspi::Role;
    const QString document = QStringLiteral("/tree/window/document");
    const QString text = document + QStringLiteral("/text");
    const QString w = QStringLiteral("/tree/window");
    const auto page = [&](FixtureTree::Node window, FixtureTree::Node web, bool focused) {
        web.children = {text};
        window.children = {document};
        return QHash<QString, FixtureTree::Node>{{QStringLiteral("/tree"), {R::application, false, {w}}},
                                                 {w, window},
                                                 {document, web},
                                                 {text, {R::entry, focused, {}, true}}};
    };
    FixtureTree::Node silentPage{R::documentWeb, false, {}};
    silentPage.answersState = false;
    FixtureTree::Node silentWindow{R::frame, false, {}};
    silentWindow.answersChildren = false;
    const struct
    {
        const char* name;
        QHash<QString, FixtureTree::Node> nodes;
        std::int32_t status;
    } cases[] = {
        {"the page's state unanswered", page({R::frame, false, {}}, silentPage, true), Status::cannotComplete},
        {"the window's children unanswered", page(silentWindow, {R::documentWeb, false, {}}, true),
         Status::cannotComplete},
        {"every call answered, nothing focused", page({R::frame, false, {}}, {R::documentWeb, false, {}}, false),
         Status::noValue},
    };
    for (const auto& c : cases) {
        served.tree.nodes = c.nodes;
        const Reply<RawValue> reply = onBus(
            bus, [&] { return bus.copyAttributeValue(served.root(), QStringLiteral("AXFocusedUIElement"), 300ms); });
        EXPECT_EQ(reply.status, c.status) << c.name;
    }
}

// An application of our own process on the bus answers on the thread that waits for the desktop's
// focus (the main thread, blocked here): the desktop's searches leave it out, so they answer long
// before their calls' time-out instead of waiting on ourselves.
TEST_F(AtspiAccessibilityBusDesktopTest, desktopSearchesLeaveOutTheAskingProcess)
{
    ASSERT_NO_FATAL_FAILURE(startTarget(QStringLiteral("hello"), 0));
    qDBusRegisterMetaType<AccessibleRef>();
    qDBusRegisterMetaType<QList<AccessibleRef>>();
    QDBusConnection own = QDBusConnection::connectToBus(*address, QStringLiteral("vorela-own-application"));
    ASSERT_TRUE(own.isConnected());
    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    const QString window = root + QStringLiteral("/window");
    FixtureTree tree;
    tree.nodes = {{root, {Atspi::Role::application, false, {window}}}, {window, {Atspi::Role::frame, true, {}}}};
    ASSERT_TRUE(own.registerVirtualObject(root, &tree, QDBusConnection::SubPath));
    QDBusMessage embed = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), root,
                                                        QStringLiteral("org.a11y.atspi.Socket"),
                                                        QStringLiteral("Embed"));
    embed << QVariant::fromValue(AccessibleRef{own.baseService(), QDBusObjectPath(root)});
    ASSERT_EQ(own.call(embed, QDBus::Block, 2000).type(), QDBusMessage::ReplyMessage);
    const qint32 ownPid = qint32(QCoreApplication::applicationPid());
    auto ours = [this, ownPid]() { return bus.applicationElement(ownPid, 500ms); };
    ASSERT_EQ(onBus(bus, ours).value.busName, own.baseService()) << "our application is not on the desktop";

    // A time-out far beyond the wait: a search that asked us would still be waiting. The desktop's
    // applications show no state, so its focused element is the focused application's.
    const ElementHandle desktop = bus.systemWideElement();
    auto searched = [this, desktop](const QString& attribute) {
        auto search = [this, desktop, attribute]() { return bus.copyAttributeValue(desktop, attribute, 10s); };
        const fdn::TaskHandle<Reply<RawValue>> pending = fdn::spawn(bus.executor(), std::move(search));
        const bool answered = finishedWhileBlocked(pending, 2s);
        const Reply<RawValue> reply = QCoro::waitFor(pending.value());
        return std::pair{answered, reply};
    };
    const auto [elementAnswered, element] = searched(QStringLiteral("AXFocusedUIElement"));
    EXPECT_TRUE(elementAnswered);
    EXPECT_EQ(element.status, Status::noValue);
    const auto [applicationAnswered, application] = searched(QStringLiteral("AXFocusedApplication"));
    EXPECT_TRUE(applicationAnswered);
    ASSERT_EQ(application.status, Status::success);
    EXPECT_EQ(application.value,
              RawValue(ElementHandle{field.busName, QStringLiteral("/org/a11y/atspi/accessible/root")}));

    own.unregisterObject(root, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("vorela-own-application"));
}

} // namespace
} // namespace Platform::Accessibility::testing
