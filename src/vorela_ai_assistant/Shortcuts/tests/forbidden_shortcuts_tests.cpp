#include "Shortcuts/forbidden_shortcuts.h"

#include <gtest/gtest.h>

using namespace vorela;
using ShortcutsKit::ShortcutActivationType;

namespace {

struct ForbiddenCase
{
    const char* name;
    qint64 keyCode;
    qint64 modifiers;
    bool forbidden;
};

class ForbiddenShortcutTest : public ::testing::TestWithParam<ForbiddenCase>
{
};

TEST_P(ForbiddenShortcutTest, MaskMustBeEqual)
{
    EXPECT_EQ(isForbiddenShortcut(GetParam().keyCode, GetParam().modifiers), GetParam().forbidden);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForbiddenShortcutTest,
    ::testing::Values(ForbiddenCase{"CmdQ", 12, 256, true}, ForbiddenCase{"OptCmdQ", 12, 2304, false},
                      ForbiddenCase{"ShiftCmdQ", 12, 768, true}, ForbiddenCase{"OptShiftCmdQ", 12, 2816, false},
                      ForbiddenCase{"CtrlSpace", 49, 4096, true}, ForbiddenCase{"Space", 49, 0, false},
                      ForbiddenCase{"CtrlUp", 126, 4096, true}, ForbiddenCase{"CmdUp", 126, 256, false},
                      ForbiddenCase{"FnCtrlSpace", 49, 4096 | 131072, false},
                      ForbiddenCase{"FnCmdQ", 12, 256 | 131072, false}, ForbiddenCase{"Empty", 0, 0, false},
                      ForbiddenCase{"CmdA", 0, 256, true}, ForbiddenCase{"CtrlCmdF", 3, 4352, true},
                      ForbiddenCase{"OptCmdEscape", 53, 2304, true}, ForbiddenCase{"CmdF5", 96, 256, true}),
    [](const ::testing::TestParamInfo<ForbiddenCase>& param) { return std::string(param.param.name); });

TEST(ForbiddenShortcutsListTest, FortyEightTapEntriesWithEveryActivationAvailable)
{
    const auto& list = forbiddenShortcuts();
    ASSERT_EQ(list.size(), 48u);
    EXPECT_EQ(list.front().keyCombo->keyCode(), 12);
    EXPECT_EQ(list.front().keyCombo->modifiers(), 256);
    EXPECT_EQ(list.back().keyCombo->keyCode(), 3);
    EXPECT_EQ(list.back().keyCombo->modifiers(), 4352);
    for (const auto& setting : list) {
        EXPECT_EQ(setting.activationType, ShortcutActivationType::tap);
        EXPECT_FALSE(setting.isActivationModifiable);
        EXPECT_EQ(setting.availableActivationTypes,
                  (std::vector{ShortcutActivationType::hold, ShortcutActivationType::tap,
                               ShortcutActivationType::doubleTap}));
        EXPECT_FALSE(setting.keyCombo->isModifierOnly());
        EXPECT_FALSE(setting.keyCombo->doubledModifiers());
        EXPECT_EQ(setting.keyCombo->modifiers() & 0x20000, 0);
    }
}

} // namespace
