#include "AccessibilityKit/ax_read_deadline.h"
#include "AccessibilityKit/ax_write_target.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Field = AXSecureFieldAssessment;

class AXReadDeadlineTest : public fdn::testing::FakeClockTest
{
};

TEST_F(AXReadDeadlineTest, deadlineAtNowIsExpiredAndGivesNoTime)
{
    const AXReadDeadline deadline(clock.continuousNow(), clock);
    EXPECT_EQ(deadline.remaining(), fdn::Duration::zero());
    EXPECT_TRUE(deadline.isExpired());
    EXPECT_EQ(deadline.timeout(120ms), fdn::Duration::zero());
}

TEST_F(AXReadDeadlineTest, timeoutIsTheSmallerOfTimeLeftAndCeiling)
{
    const AXReadDeadline near = AXReadDeadline::after(50ms, clock);
    const AXReadDeadline far(clock.continuousNow(), 2s, clock);
    EXPECT_EQ(near.timeout(120ms), 50ms);
    EXPECT_EQ(far.timeout(120ms), 120ms);
    EXPECT_FALSE(near.isExpired());

    clock.advance(30ms);
    EXPECT_EQ(near.timeout(120ms), 20ms);
    clock.advance(1s);
    EXPECT_EQ(near.remaining(), fdn::Duration::zero());
}

TEST_F(AXReadDeadlineTest, countsTimeTheMachineSlept)
{
    const AXReadDeadline deadline = AXReadDeadline::after(100ms, clock);
    clock.simulateSystemSleep(1s);
    EXPECT_TRUE(deadline.isExpired());
}

TEST_F(AXReadDeadlineTest, equalWhenInstantsAreEqual)
{
    const fdn::ContinuousInstant start = clock.continuousNow();
    EXPECT_EQ(AXReadDeadline(start + 10ms, clock), AXReadDeadline(start, 10ms, clock));
    EXPECT_FALSE(AXReadDeadline(start, clock) == AXReadDeadline(start + 1ns, clock));
}

TEST(AXSecureFieldAssessmentTest, rawValuesRoundTripAndUnknownTextsGiveNothing)
{
    for (Field field : {Field::undetermined, Field::heuristicSecure, Field::secureField})
        EXPECT_EQ(secureFieldAssessmentFromRawValue(rawValue(field)), field);
    EXPECT_EQ(rawValue(Field::heuristicSecure), QStringLiteral("heuristicSecure"));
    EXPECT_EQ(secureFieldAssessmentFromRawValue(QStringLiteral("SecureField")), std::nullopt);
    EXPECT_EQ(secureFieldAssessmentFromRawValue(QString()), std::nullopt);
}

struct DerivedCase
{
    const char* name;
    AXSecureInputAssessment assessment;
    bool treatsAsSecure;
    bool secureFieldFlag;
    bool systemSecureInputFlag;
    std::optional<Field> effective;
    std::optional<QString> fieldName;
    QString label;
};

TEST(AXSecureInputAssessmentTest, derivedValues)
{
    using A = AXSecureInputAssessment;
    const QString undetermined = QStringLiteral("undetermined");
    const QString heuristic = QStringLiteral("heuristicSecure");
    const QString secure = QStringLiteral("secureField");
    const DerivedCase cases[] = {
        {"undetermined", A::undetermined(), true, false, false, Field::undetermined, undetermined, undetermined},
        {"heuristic", A::heuristicSecure(), true, true, false, Field::heuristicSecure, heuristic, heuristic},
        {"secure without field", A::evaluated(true, false), true, true, false, std::nullopt, std::nullopt, secure},
        {"normal", A::evaluated(false, false), false, false, false, std::nullopt, std::nullopt,
         QStringLiteral("normalField")},
        {"system input only", A::evaluated(false, true), false, false, true, std::nullopt, std::nullopt,
         QStringLiteral("normalField")},
        {"field says heuristic", A::evaluated(false, false, Field::heuristicSecure), false, false, false,
         Field::heuristicSecure, heuristic, heuristic},
        {"field says undetermined", A::evaluated(true, true, Field::undetermined), true, true, true,
         Field::undetermined, undetermined, undetermined},
        {"secure field", A::evaluated(true, false, Field::secureField), true, true, false, Field::secureField, secure,
         secure},
    };
    for (const DerivedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.assessment.treatsAsSecure(), c.treatsAsSecure);
        EXPECT_EQ(c.assessment.secureFieldFlag(), c.secureFieldFlag);
        EXPECT_EQ(c.assessment.systemSecureInputFlag(), c.systemSecureInputFlag);
        EXPECT_EQ(c.assessment.effectiveFieldAssessment(), c.effective);
        EXPECT_EQ(c.assessment.fieldAssessmentName(), c.fieldName);
        EXPECT_EQ(c.assessment.assessmentLabel(), c.label);
    }
}

TEST(AXSecureInputAssessmentTest, equalityComparesThePayloadAndAbsentFieldOnlyEqualsAbsent)
{
    using A = AXSecureInputAssessment;
    EXPECT_EQ(A::notSecure(), A::evaluated(false, false));
    EXPECT_FALSE(A::evaluated(true, false) == A::evaluated(true, false, Field::secureField));
    EXPECT_FALSE(A::evaluated(false, false) == A::evaluated(false, true));
    EXPECT_FALSE(A::undetermined() == A::heuristicSecure());
    EXPECT_FALSE(A::undetermined() == A::evaluated(false, false, Field::undetermined));
}

TEST(AXWriteTargetTest, inProcessTargetsCarryTheirOwnAssessment)
{
    const AXWriteTarget secure = AXWriteTarget::inProcess(QStringLiteral("com.vorela.app"), true, true);
    EXPECT_EQ(secure.element, std::nullopt);
    EXPECT_TRUE(secure.hadFocusedElement);
    EXPECT_EQ(secure.secureInput, AXSecureInputAssessment::evaluated(true, false, Field::secureField));
    EXPECT_FALSE(secure.systemSecureInputFlag());
    EXPECT_EQ(secure.assessmentLabel(), QStringLiteral("secureField"));
    EXPECT_EQ(secure.processIdentifier(), std::nullopt);
    EXPECT_EQ(secure.elementIdentifier(), std::nullopt);

    const AXWriteTarget plain = AXWriteTarget::inProcess(std::nullopt, false, false);
    EXPECT_EQ(plain.secureInput, AXSecureInputAssessment::notSecure());
    EXPECT_EQ(plain.assessmentLabel(), QStringLiteral("normalField"));
}

TEST(AXWriteTargetTest, processIdentifierOnlyForAPositivePidAndEqualityFollowsTheElement)
{
    AXWriteTarget target;
    target.element = AXElementRef{{QStringLiteral(":1.5"), QStringLiteral("/a")}, 0, 3};
    EXPECT_EQ(target.processIdentifier(), std::nullopt);
    EXPECT_EQ(target.elementIdentifier(), target.element->elementHash());

    AXWriteTarget other = target;
    other.element->pid = 42;
    EXPECT_EQ(other.processIdentifier(), 42);
    EXPECT_FALSE(target == other);
    other = target;
    other.element->generation = 4;
    EXPECT_FALSE(target == other);
    other = target;
    EXPECT_EQ(target, other);
    other.focusedElementHash = QStringLiteral("h");
    EXPECT_FALSE(target == other);
}

} // namespace
} // namespace AccessibilityKit
