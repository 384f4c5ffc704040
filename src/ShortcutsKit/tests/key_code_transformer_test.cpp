#include "ShortcutsKit/key_code_transformer.h"

#include "ShortcutsKit/tests/fake_layout.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using Platform::FakeKeyboardLayoutSource;
using Platform::FakeKeyLayout;

class CountingHandler : public fdn::LogHandler
{
public:
    struct Record
    {
        fdn::LogLevel level;
        QString message;
        QString function;
    };
    std::vector<Record> records;

    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char* function, int) override
    {
        records.push_back({level, message, QString::fromUtf8(function)});
    }
};

class KeyCodeTransformerTest : public ::testing::Test
{
protected:
    KeyCodeTransformerTest()
    {
        auto owned = std::make_unique<FakeKeyboardLayoutSource>();
        source = owned.get();
        layout = testing::usLikeLayout();
        source->layout = layout;
        handler = std::make_shared<CountingHandler>();
        transformer = std::make_unique<KeyCodeTransformer>(
            std::move(owned), fdn::Logger(QStringLiteral("ShortcutsKit.KeyCodeTransformer"), handler));
    }

    FakeKeyboardLayoutSource* source = nullptr;
    std::shared_ptr<FakeKeyLayout> layout;
    std::shared_ptr<CountingHandler> handler;
    std::unique_ptr<KeyCodeTransformer> transformer;
};

struct LabelCase
{
    int keyCode;
    int modifiers;
    const char* expected;
};

TEST_F(KeyCodeTransformerTest, Labels)
{
    const LabelCase cases[] = {
        {122, 0, "F1"},
        {122, 0x100, "F1"},
        {90, 0x20000, "F20"},
        {98, 0, "F7"},
        {49, 0, "Space"},
        {51, 0, "⌫"},
        {36, 0, "↩"},
        {125, 0, "↓"},
        // Named as the key the Linux key map produces: help is Insert, keypad 0 comes from the
        // layout, keypad enter is spelled out.
        {114, 0, "Insert"},
        {114, 0x100, "Insert"},
        {82, 0, "0"},
        {76, 0, "Keypad Enter"},
        // Modifier keys by their Linux names, the side taken from the physical key; fn is the
        // Right Control key whatever the mask.
        {63, 0, "Right Ctrl"},
        {63, 0x20000, "Right Ctrl"},
        {62, 0, "Right Ctrl"},
        {59, 0x200, "Ctrl"},
        {55, 0, "Super"},
        {54, 0, "Right Super"},
        {58, 0, "Alt"},
        {61, 0, "Right Alt"},
        {56, 0, "Shift"},
        {60, 0x1000, "Right Shift"},
        {57, 0, "Caps Lock"},
        {71, 0, "CLR"},
        {0, 0, "A"},
        {0, 0x200, "A"},
        {3, 0, "SS"},
        // Types nothing in this layout.
        {13, 0, ""},
    };
    for (const LabelCase& c : cases) {
        EXPECT_EQ(transformer->transform(c.keyCode, c.modifiers), QString::fromUtf8(c.expected))
            << c.keyCode << " " << c.modifiers;
    }
}

TEST_F(KeyCodeTransformerTest, OutOfRangeGivesEmptyAndIsNotCached)
{
    EXPECT_EQ(transformer->transform(128, 0), QString());
    EXPECT_EQ(transformer->transform(-1, 0), QString());
    EXPECT_EQ(transformer->transform(0, -1), QString());
    EXPECT_EQ(transformer->cachedLabelCount(), 0);
    EXPECT_TRUE(layout->calls.empty());
}

TEST_F(KeyCodeTransformerTest, MaskReachesTheTranslationUnshifted)
{
    transformer->transform(0, 0x200);
    ASSERT_EQ(layout->calls.size(), 1u);
    EXPECT_EQ(layout->calls[0], std::make_pair(0, std::uint32_t{0x200}));
}

TEST_F(KeyCodeTransformerTest, CachesPerKeyCodeAndMask)
{
    transformer->transform(0, 0);
    transformer->transform(0, 0);
    transformer->transform(0, 0x100);
    EXPECT_EQ(layout->calls.size(), 2u);
    EXPECT_EQ(transformer->cachedLabelCount(), 2);
    EXPECT_EQ(source->resolveCount, 1);
}

TEST_F(KeyCodeTransformerTest, FailedTranslationGivesEmptyLabel)
{
    layout->failingKeyCodes = {12};
    EXPECT_EQ(transformer->transform(12, 0), QString());
    EXPECT_EQ(transformer->transform(12, 0), QString());
    EXPECT_EQ(layout->calls.size(), 1u);
}

TEST_F(KeyCodeTransformerTest, WithoutLayoutFallsBackAndLogsOncePerKey)
{
    source->layout = nullptr;
    EXPECT_EQ(transformer->transform(12, 0), QStringLiteral("Key 12"));
    EXPECT_EQ(transformer->transform(12, 0), QStringLiteral("Key 12"));
    ASSERT_EQ(handler->records.size(), 1u);
    EXPECT_EQ(handler->records[0].level, fdn::LogLevel::error);
    EXPECT_EQ(handler->records[0].message,
              QStringLiteral("Failed to resolve keyboard layout data for key code translation."));
    EXPECT_TRUE(handler->records[0].function.contains(QStringLiteral("computeTransformValue")));

    EXPECT_EQ(transformer->transform(40, 0), QStringLiteral("Key 40"));
    EXPECT_EQ(handler->records.size(), 2u);
    // Every uncached key tries the layout again.
    EXPECT_EQ(source->resolveCount, 2);
}

TEST_F(KeyCodeTransformerTest, LayoutChangeEmptiesCacheAndRaisesGeneration)
{
    QSignalSpy spy(transformer.get(), &KeyCodeTransformer::layoutGenerationChanged);
    EXPECT_EQ(transformer->transform(0, 0), QStringLiteral("A"));
    auto azerty = std::make_shared<FakeKeyLayout>();
    azerty->labels = {{0, QStringLiteral("q")}};
    source->switchLayout(azerty);

    EXPECT_EQ(transformer->layoutGeneration(), 1);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(transformer->cachedLabelCount(), 0);
    EXPECT_EQ(transformer->transform(0, 0), QStringLiteral("Q"));
    EXPECT_EQ(source->resolveCount, 2);
}

} // namespace
} // namespace ShortcutsKit
