// Our own widgets, read and written in process through QAccessible: never over the bus.

#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_in_process_bus.h"
#include "AccessibilityKit/tests/ax_test_support.h"
#include "AccessibilityKit/tests/own_widget_focus.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace AccessibilityKit {
namespace {

using testing::pumpUntil;
using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;

AXElementRef ownElement(QObject* object)
{
    return AXElementRef{AXInProcessBus::handleFor(object), ownProcessIdentifier(), 1};
}

class AXInProcessTest : public fdn::testing::FakeClockTest
{
protected:
    AXInProcessTest()
    {
        field->setObjectName(QStringLiteral("nameField"));
        field->setPlaceholderText(QStringLiteral("Your name"));
        field->setText(QStringLiteral("hello world"));
        secret->setEchoMode(QLineEdit::Password);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(secret);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
    }
    ~AXInProcessTest() override { fdn::testing::runUntilIdle(clock); }

    QWidget window;
    QLineEdit* field = new QLineEdit;
    QLineEdit* secret = new QLineEdit;
    QPushButton* button = new QPushButton(QStringLiteral("Send"));
    int clicks = 0;

    // Calls that reach the bus would land here; own-process calls never do.
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXElementCore core{bus, lanes, [] { return true; }};
    AXImmediateElementAccess immediate{AXCallSite{&bus, 0.25F}, core, lanes};
};

TEST_F(AXInProcessTest, readsOwnWidgetsInlineOnTheMainThread)
{
    const AXElementRef edit = ownElement(field);
    EXPECT_EQ(immediate.stringAttribute(QStringLiteral("AXRole"), edit), QStringLiteral("AXTextField"));
    EXPECT_EQ(immediate.stringAttribute(QStringLiteral("AXValue"), edit), QStringLiteral("hello world"));
    EXPECT_EQ(immediate.stringAttribute(QStringLiteral("AXIdentifier"), edit), QStringLiteral("nameField"));
    EXPECT_EQ(immediate.stringAttribute(QStringLiteral("AXPlaceholderValue"), edit), QStringLiteral("Your name"));
    EXPECT_EQ(immediate.intAttribute(QStringLiteral("AXNumberOfCharacters"), edit), 11);
    field->setSelection(6, 5);
    EXPECT_EQ(immediate.rangeAttribute(QStringLiteral("AXSelectedTextRange"), edit), (AXRange{6, 5}));
    EXPECT_EQ(immediate.stringAttribute(QStringLiteral("AXSelectedText"), edit), QStringLiteral("world"));
    EXPECT_EQ(immediate.parameterizedStringValue(QStringLiteral("AXStringForRange"), AXRange{0, 5}, edit),
              QStringLiteral("hello"));
    EXPECT_EQ(immediate.probeStringAttribute(QStringLiteral("AXTitle"), edit), AXImmediateAttributeProbe::missing());
    EXPECT_EQ(immediate.probeStringAttribute(QStringLiteral("AXIsEditable"), edit),
              AXImmediateAttributeProbe::otherType());
    EXPECT_EQ(immediate.stringAttribute(QStringLiteral("AXSubrole"), ownElement(secret)),
              QStringLiteral("AXSecureTextField"));

    const QList<AXElementRef> children = immediate.children(ownElement(&window));
    ASSERT_EQ(children.size(), 3);
    EXPECT_TRUE(children[0].isSameElement(edit));
    EXPECT_TRUE(children[0].isInOwnProcess());
    EXPECT_TRUE(bus.calls().isEmpty());
}

TEST_F(AXInProcessTest, writesAndActsInline)
{
    const AXElementRef edit = ownElement(field);
    EXPECT_TRUE(immediate.canSetAttribute(QStringLiteral("AXValue"), edit));
    EXPECT_TRUE(immediate.setAttributeValue(QStringLiteral("typed"), QStringLiteral("AXValue"), edit));
    EXPECT_EQ(field->text(), QStringLiteral("typed"));
    EXPECT_TRUE(immediate.setAttributeValue(AXRange{1, 2}, QStringLiteral("AXSelectedTextRange"), edit));
    EXPECT_EQ(field->selectedText(), QStringLiteral("yp"));
    EXPECT_TRUE(immediate.performAction(QStringLiteral("AXPress"), ownElement(button)));
    // A pressed button clicks once its press animation is over.
    EXPECT_TRUE(pumpUntil([this] { return clicks == 1; }));
    EXPECT_TRUE(bus.calls().isEmpty());
}

TEST_F(AXInProcessTest, theFocusedOwnFieldIsJudgedForSecrets)
{
    ASSERT_TRUE(testing::focusOwnWidget(window, *secret)) << "the window got no focus";
    EXPECT_EQ(immediate.secureInputAssessment(ownProcessIdentifier()),
              AXSecureInputAssessment::evaluated(true, false, AXSecureFieldAssessment::secureField));
}

TEST_F(AXInProcessTest, anotherThreadIsAnsweredThroughTheMainThreadWithinItsBudget)
{
    const AXElementRef edit = ownElement(field);
    std::optional<QString> read;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        read = immediate.stringAttribute(QStringLiteral("AXValue"), edit);
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(read, QStringLiteral("hello world"));

    // The main thread does not get to the work in time: the caller gets nothing at its budget
    // and the work, reached later, is not done.
    bool written = true;
    const auto start = std::chrono::steady_clock::now();
    std::thread blocked(
        [&] { written = immediate.setAttributeValue(QStringLiteral("late"), QStringLiteral("AXValue"), edit); });
    blocked.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_FALSE(written);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(field->text(), QStringLiteral("hello world"));
}

TEST_F(AXInProcessTest, theElementCoreAnswersOwnElementsInProcess)
{
    const QList<AXAttributeRequest> requests = {{QStringLiteral("AXRole"), AXAttributeKind::string},
                                                {QStringLiteral("AXValue"), AXAttributeKind::string},
                                                {QStringLiteral("AXTitle"), AXAttributeKind::string}};
    const AXElementRef edit = ownElement(field);
    const AXResult<AXAttributeValues> read = fdn::testing::runTask(core.values(requests, edit), clock);
    ASSERT_FALSE(failureOf(read));
    const AXAttributeValues& values = std::get<AXAttributeValues>(read);
    EXPECT_EQ(values.string(QStringLiteral("AXRole")), QStringLiteral("AXTextField"));
    EXPECT_EQ(values.string(QStringLiteral("AXValue")), QStringLiteral("hello world"));
    EXPECT_EQ(values.failure(QStringLiteral("AXTitle")), AXFailure(AXFailure::Kind::noValue));

    const AXResult<AXSuccess> written = fdn::testing::runTask(
        core.setValue(QStringLiteral("set"), QStringLiteral("AXValue"), edit), clock);
    EXPECT_FALSE(failureOf(written));
    EXPECT_EQ(field->text(), QStringLiteral("set"));

    delete secret;
    secret = nullptr;
    EXPECT_TRUE(bus.calls().isEmpty());
}

} // namespace
} // namespace AccessibilityKit
