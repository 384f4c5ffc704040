#include "AccessibilityKit/ax_write_environment.h"
#include "AccessibilityKit/ax_write_environment_fakes.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using Key = AXWriteModifierKey;

struct ProbeFixture
{
    std::shared_ptr<FakePasteboardStateSource> pasteboard = std::make_shared<FakePasteboardStateSource>();
    std::shared_ptr<FakeHeldModifierProbe> modifiers = std::make_shared<FakeHeldModifierProbe>();
    std::optional<AXFrontmostApplication> frontmost;
    bool trusted = true;
    AXSystemWriteEnvironmentProbe probe{pasteboard, modifiers, [this] { return frontmost; },
                                        [this] { return trusted; }};
};

TEST(AXWriteEnvironmentProbeTest, reportsModifiersInItsOrderAndNeverCommand)
{
    struct Case
    {
        const char* name;
        QList<Key> held;
        QList<Key> reported;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"shift and command", {Key::command, Key::shift}, {Key::shift}},
        {"caps lock and function", {Key::function, Key::capsLock}, {Key::capsLock, Key::function}},
        {"all",
         {Key::function, Key::capsLock, Key::option, Key::control, Key::shift, Key::command},
         {Key::shift, Key::control, Key::option, Key::capsLock, Key::function}},
        {"command only", {Key::command}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeFixture f;
        f.modifiers->held = c.held;
        EXPECT_EQ(f.probe.probe(std::nullopt).modifierKeysDown, c.reported);
    }
}

TEST(AXWriteEnvironmentProbeTest, readsEverySourceAtTheMomentOfTheProbe)
{
    ProbeFixture f;
    f.pasteboard->count = 7;
    f.frontmost = AXFrontmostApplication{42, QStringLiteral("org.gnome.TextEditor")};
    const AXWriteEnvironment first = f.probe.probe(QStringLiteral("hash"));
    EXPECT_EQ(first.clipboardLength, 0); // empty clipboard, still its count
    EXPECT_EQ(first.clipboardChangeCount, 7);
    EXPECT_EQ(first.clipboardOwnerBundleId, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(first.focusedElementHash, QStringLiteral("hash"));
    EXPECT_TRUE(first.accessibilityIsFunctioning);

    f.pasteboard->setText(QStringLiteral("héllo 😀"));
    f.frontmost = AXFrontmostApplication{43, std::nullopt};
    f.trusted = false;
    f.modifiers->held = {Key::control};
    const AXWriteEnvironment second = f.probe.probe(std::nullopt);
    EXPECT_EQ(second.clipboardLength, 8);
    EXPECT_EQ(second.clipboardChangeCount, 8);
    EXPECT_EQ(second.clipboardOwnerBundleId, std::nullopt);
    EXPECT_EQ(second.modifierKeysDown, QList<Key>{Key::control});
    EXPECT_EQ(second.focusedElementHash, std::nullopt);
    EXPECT_FALSE(second.accessibilityIsFunctioning);
    EXPECT_EQ(f.modifiers->calls, 2);

    f.frontmost.reset();
    EXPECT_EQ(f.probe.probe(std::nullopt).clipboardOwnerBundleId, std::nullopt);
}

TEST(AXWriteEnvironmentTest, neutralEnvironmentAndEqualityByField)
{
    const AXWriteEnvironment& neutral = AXWriteEnvironment::neutral();
    EXPECT_EQ(neutral.clipboardLength, 0);
    EXPECT_EQ(neutral.clipboardChangeCount, 0);
    EXPECT_EQ(neutral.clipboardOwnerBundleId, std::nullopt);
    EXPECT_TRUE(neutral.modifierKeysDown.isEmpty());
    EXPECT_EQ(neutral.focusedElementHash, std::nullopt);
    EXPECT_TRUE(neutral.accessibilityIsFunctioning);

    AXWriteEnvironment a;
    a.modifierKeysDown = {Key::shift, Key::control};
    AXWriteEnvironment b = a;
    EXPECT_EQ(a, b);
    b.modifierKeysDown = {Key::control, Key::shift};
    EXPECT_FALSE(a == b);
}

TEST(AXWriteModifierKeyTest, rawValuesInDeclarationOrder)
{
    QStringList raw;
    for (const Key key : AXAllCases<Key>::values)
        raw.append(rawValue(key));
    EXPECT_EQ(raw,
              (QStringList{QStringLiteral("command"), QStringLiteral("shift"), QStringLiteral("control"),
                           QStringLiteral("option"), QStringLiteral("capsLock"), QStringLiteral("function")}));
    EXPECT_EQ(fromRawValue<Key>(QStringLiteral("capsLock")), Key::capsLock);
}

} // namespace
} // namespace AccessibilityKit
