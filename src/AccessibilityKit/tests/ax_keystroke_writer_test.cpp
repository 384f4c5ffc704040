// The keystroke writer's events (releases, paste chords, chunks, single keys, the secure-field
// refusal) against a recording sink, and the system sink and probe against the platform's
// recording keyboard device: what the window system would be sent.
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_write_environment_fakes.h"

#include "Foundation/testing/run.h"
#include "Platform/Input/fake_keyboard_device.h"
#include "Platform/Input/keyboard_input.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;

class RecordingSink final : public AXKeyEventSink
{
public:
    QCoro::Task<bool> post(QList<AXKeyEvent> events) override
    {
        posts.append(events);
        co_return answer;
    }

    QList<QList<AXKeyEvent>> posts;
    bool answer = true;
};

AXKeyEvent down(quint16 keyCode, quint64 flags = 0)
{
    return {keyCode, true, flags, {}};
}

AXKeyEvent up(quint16 keyCode, quint64 flags = 0)
{
    return {keyCode, false, flags, {}};
}

const quint64 ctrl = AXKeyFlags::control;

QList<AXKeyEvent> plainPaste()
{
    return {down(AXKeyCodes::control, ctrl), down(AXKeyCodes::v, ctrl), up(AXKeyCodes::v, ctrl),
            up(AXKeyCodes::control)};
}

QList<int> chunkSizes(const QList<AXKeyEvent>& events)
{
    QList<int> sizes;
    for (const AXKeyEvent& event : events)
        sizes.append(int(event.unicodeString.size()));
    return sizes;
}

class AXKeystrokeWriterTest : public ::testing::Test
{
protected:
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<FakeHeldModifierProbe> probe = std::make_shared<FakeHeldModifierProbe>();
    AXSecureInputAssessment focused = AXSecureInputAssessment::notSecure();
    AXKeystrokeWriter writer{sink, probe, [this] { return focused; }};
};

struct ReleaseCase
{
    QList<AXWriteModifierKey> held;
    QList<AXKeyEvent> releases;
};

TEST_F(AXKeystrokeWriterTest, PasteReleasesHeldModifiersInTheirOrderThenPostsCtrlV)
{
    using K = AXWriteModifierKey;
    const ReleaseCase cases[] = {
        {{}, {}},
        {{K::option, K::shift}, {up(AXKeyCodes::shift), up(AXKeyCodes::option)}},
        {{K::option, K::control, K::shift, K::command},
         {up(AXKeyCodes::command), up(AXKeyCodes::shift), up(AXKeyCodes::control), up(AXKeyCodes::option)}},
        // Caps Lock and the function key are never released; a key listed twice is released once.
        {{K::capsLock, K::function, K::shift, K::shift}, {up(AXKeyCodes::shift)}},
    };
    for (const ReleaseCase& c : cases) {
        sink->posts.clear();
        probe->held = c.held;

        EXPECT_TRUE(runTask(writer.sendPaste(AXAppFamily::nativeAppKit)));

        ASSERT_EQ(sink->posts.size(), 1);
        EXPECT_EQ(sink->posts[0], c.releases + plainPaste());
    }
}

TEST_F(AXKeystrokeWriterTest, TerminalsGetCtrlShiftV)
{
    const quint64 chord = ctrl | AXKeyFlags::shift;

    EXPECT_TRUE(runTask(writer.sendPaste(AXAppFamily::terminal)));

    const QList<AXKeyEvent> expected{down(AXKeyCodes::control, ctrl), down(AXKeyCodes::shift, chord),
                                     down(AXKeyCodes::v, chord),      up(AXKeyCodes::v, chord),
                                     up(AXKeyCodes::shift, ctrl),     up(AXKeyCodes::control)};
    ASSERT_EQ(sink->posts.size(), 1);
    EXPECT_EQ(sink->posts[0], expected);
}

TEST_F(AXKeystrokeWriterTest, PressKeyPostsDownAndUpWithoutReleasingModifiers)
{
    probe->held = {AXWriteModifierKey::shift};

    EXPECT_TRUE(runTask(writer.pressKey(AXKeyCodes::rightArrow)));

    ASSERT_EQ(sink->posts.size(), 1);
    EXPECT_EQ(sink->posts[0], (QList<AXKeyEvent>{down(AXKeyCodes::rightArrow), up(AXKeyCodes::rightArrow)}));
    EXPECT_EQ(probe->calls, 0);
}

struct ChunkCase
{
    const char* name;
    QString text;
    QList<int> sizes;
};

TEST_F(AXKeystrokeWriterTest, TextIsCutIntoChunksOfTwentyUnitsWithoutSplittingSurrogatePairs)
{
    const QString snowman = QString::fromUcs4(U"\U0001F600", 1);
    const ChunkCase cases[] = {
        {"45 ASCII", QString(45, QLatin1Char('a')), {20, 20, 20, 20, 5, 5}},
        {"pair at 19-20", QString(19, QLatin1Char('a')) + snowman, {19, 19, 2, 2}},
        {"exactly 20 ending high", QString(19, QLatin1Char('a')) + snowman.at(0), {20, 20}},
        {"empty", QString(), {}},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<AXKeyEvent> events = AXKeystrokeWriter::unicodeChunkEvents(c.text);
        EXPECT_EQ(chunkSizes(events), c.sizes);
        QString joined;
        for (qsizetype i = 0; i < events.size(); i += 2) {
            EXPECT_TRUE(events[i].isKeyDown);
            EXPECT_EQ(events[i + 1], (AXKeyEvent{0, false, 0, events[i].unicodeString}));
            for (const quint16 unit : events[i].unicodeString)
                joined.append(QChar(unit));
        }
        EXPECT_EQ(joined, c.text);
    }
}

TEST_F(AXKeystrokeWriterTest, TypeTextReleasesHeldModifiersThenPostsTheChunks)
{
    probe->held = {AXWriteModifierKey::control};

    EXPECT_TRUE(runTask(writer.typeText(QStringLiteral("hello"))));

    ASSERT_EQ(sink->posts.size(), 1);
    EXPECT_EQ(sink->posts[0],
              QList<AXKeyEvent>{up(AXKeyCodes::control)}
                  + AXKeystrokeWriter::unicodeChunkEvents(QStringLiteral("hello")));
}

TEST_F(AXKeystrokeWriterTest, EmptyTextIsDoneWithoutAskingAnything)
{
    sink->answer = false;
    focused = AXSecureInputAssessment::heuristicSecure();

    EXPECT_TRUE(runTask(writer.typeText(QString())));

    EXPECT_TRUE(sink->posts.isEmpty());
    EXPECT_EQ(probe->calls, 0);
}

TEST_F(AXKeystrokeWriterTest, NothingIsTypedIntoAFieldJudgedSecure)
{
    const AXSecureInputAssessment secure[] = {
        AXSecureInputAssessment::evaluated(true, false, AXSecureFieldAssessment::secureField),
        AXSecureInputAssessment::evaluated(true, true),
        AXSecureInputAssessment::heuristicSecure(),
        AXSecureInputAssessment::undetermined(),
    };
    for (const AXSecureInputAssessment& assessment : secure) {
        focused = assessment;

        EXPECT_FALSE(runTask(writer.typeText(QStringLiteral("hunter2")))) << assessment.assessmentLabel().toStdString();
    }
    EXPECT_TRUE(sink->posts.isEmpty());
    EXPECT_EQ(probe->calls, 0);
}

TEST_F(AXKeystrokeWriterTest, ASinkThatCannotPostFailsEveryOperation)
{
    sink->answer = false;

    EXPECT_FALSE(runTask(writer.sendPaste(AXAppFamily::unknown)));
    EXPECT_FALSE(runTask(writer.pressKey(AXKeyCodes::rightArrow)));
    EXPECT_FALSE(runTask(writer.typeText(QStringLiteral("x"))));
}

// The system sink and probe over the platform's recording device.
class SystemKeystrokeTest : public ::testing::Test
{
protected:
    Platform::Input::FakeKeyboardDevice* device = new Platform::Input::FakeKeyboardDevice(
        Platform::Input::FakeKeyboardDevice::smallMapping(2));
    Platform::Input::KeyboardMapping before = device->currentMapping();
    std::shared_ptr<Platform::Input::KeyboardInput> input = std::make_shared<Platform::Input::QueuedKeyboardInput>(
        [this] { return std::unique_ptr<Platform::Input::KeyboardDevice>(device); }, QStringLiteral("test.keys"), 0ms);
    AXKeystrokeWriter writer{std::make_shared<SystemKeyEventSink>(input),
                             std::make_shared<SystemHeldModifierProbe>(input),
                             [] { return AXSecureInputAssessment::notSecure(); }};

    std::string log() const { return device->log.join(QStringLiteral(" | ")).toStdString(); }
};

TEST_F(SystemKeystrokeTest, PasteReleasesTheUsersKeysOnEitherSideThenSendsCtrlV)
{
    device->hold(Platform::Input::Keysyms::superRight);
    device->hold(Platform::Input::Keysyms::controlRight);

    EXPECT_TRUE(runTask(writer.sendPaste(AXAppFamily::nativeAppKit)));

    EXPECT_EQ(log(), "up Super_R | up Control_R | down Control_L | down v | up v | up Control_L | sync");
}

// A selection grown word by word in a web editor: each press inside its modifiers, the user's held
// key let go first.
TEST_F(SystemKeystrokeTest, AChordIsPressedAsOftenAsAskedInsideItsModifiers)
{
    device->hold(Platform::Input::Keysyms::superRight);

    EXPECT_TRUE(runTask(writer.pressKeys(AXKeyCodes::rightArrow, AXKeyFlags::shift | AXKeyFlags::control, 2)));

    EXPECT_EQ(log(),
              "up Super_R | down Shift_L | down Control_L | down Right | up Right | up Shift_L | up Control_L | "
              "down Shift_L | down Control_L | down Right | up Right | up Shift_L | up Control_L | sync");
}

TEST_F(SystemKeystrokeTest, TerminalPasteHoldsShiftInsideControl)
{
    EXPECT_TRUE(runTask(writer.sendPaste(AXAppFamily::terminal)));

    EXPECT_EQ(log(), "down Control_L | down Shift_L | down v | up v | up Shift_L | up Control_L | sync");
}

TEST_F(SystemKeystrokeTest, TypedTextBindsMissingCharactersAndRestoresTheKeyMap)
{
    EXPECT_TRUE(runTask(writer.typeText(QStringLiteral("Naïve"))));

    const QString spare = QString::number(before.maxKeycode());
    EXPECT_EQ(device->log.first().toStdString(), QStringLiteral("bind %1 ï").arg(spare).toStdString());
    EXPECT_TRUE(device->log.contains(QStringLiteral("down ï")));
    EXPECT_TRUE(device->log.contains(QStringLiteral("unbind %1").arg(spare)));
    EXPECT_EQ(device->currentMapping(), before);
}

TEST_F(SystemKeystrokeTest, FlagsWithoutTheirModifierKeyAreHeldAroundTheKeyAndUnknownKeysAreSkipped)
{
    SystemKeyEventSink sink(input);
    const QList<AXKeyEvent> events{down(AXKeyCodes::v, AXKeyFlags::command | AXKeyFlags::capsLock),
                                   up(AXKeyCodes::v),
                                   down(10),
                                   up(10),
                                   down(AXKeyCodes::rightArrow),
                                   up(AXKeyCodes::rightArrow)};

    EXPECT_TRUE(runTask(sink.post(events)));

    EXPECT_EQ(log(), "down Super_L | down v | up v | up Super_L | down Right | up Right | sync");
}

TEST_F(SystemKeystrokeTest, HeldModifiersAreReadAsTheDesignsKinds)
{
    device->hold(Platform::Input::Keysyms::altRight);
    device->hold(Platform::Input::Keysyms::superLeft);
    device->hold(Platform::Input::Keysyms::shiftLeft);
    device->capsLock = true;

    EXPECT_EQ(SystemHeldModifierProbe(input).heldModifiers(),
              (QList<AXWriteModifierKey>{AXWriteModifierKey::command, AXWriteModifierKey::shift,
                                         AXWriteModifierKey::option, AXWriteModifierKey::capsLock}));
}

} // namespace
} // namespace AccessibilityKit
