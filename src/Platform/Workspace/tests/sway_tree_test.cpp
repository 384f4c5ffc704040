// Where sway's tree puts the seat's focus: on a view, or on a workspace, output or root, where
// keys reach no window.

#include "Platform/Workspace/sway_tree_p.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace Platform::SwayTree {
namespace {

struct FocusCase
{
    const char* name;
    const char* tree;
    bool noView;
};

class SwayFocus : public ::testing::TestWithParam<FocusCase>
{
};

TEST_P(SwayFocus, TellsWhetherTheFocusIsOnAView)
{
    const QJsonDocument tree = QJsonDocument::fromJson(GetParam().tree);
    ASSERT_TRUE(tree.isObject());
    EXPECT_EQ(focusesNoView(tree.object()), GetParam().noView);
}

// The root, its output, a workspace and what it holds, as GET_TREE nests them.
INSTANTIATE_TEST_SUITE_P(
    Trees, SwayFocus,
    ::testing::Values(
        FocusCase{"EmptyWorkspace",
                  R"({"type":"root","focused":false,"nodes":[{"type":"output","focused":false,"nodes":[
                      {"type":"workspace","name":"2","focused":true,"nodes":[],"floating_nodes":[]}]}]})",
                  true},
        FocusCase{"WorkspaceWhoseViewsWentToTheScratchpad",
                  R"({"type":"root","nodes":[{"type":"output","name":"__i3","nodes":[{"type":"workspace",
                      "name":"__i3_scratch","floating_nodes":[{"type":"floating_con","pid":41,"focused":false}]}]},
                      {"type":"output","nodes":[{"type":"workspace","focused":true,"nodes":[]}]}]})",
                  true},
        FocusCase{"FocusedView",
                  R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","focused":false,
                      "nodes":[{"type":"con","pid":41,"app_id":"editor","focused":true}]}]}]})",
                  false},
        FocusCase{"FocusedFloatingView",
                  R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","nodes":[],
                      "floating_nodes":[{"type":"floating_con","pid":41,"focused":true}]}]}]})",
                  false},
        // A view that names no application (a GTK entry's window on sway) is still a window.
        FocusCase{"FocusedViewWithoutAnApplication",
                  R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace",
                      "nodes":[{"type":"con","focused":true}]}]}]})",
                  false},
        FocusCase{"FocusedOutput", R"({"type":"root","nodes":[{"type":"output","focused":true,"nodes":[]}]})", true},
        FocusCase{"NothingFocused", R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace"}]}]})",
                  false},
        FocusCase{"NoTree", R"({})", false}),
    [](const ::testing::TestParamInfo<FocusCase>& param) { return param.param.name; });

} // namespace
} // namespace Platform::SwayTree
