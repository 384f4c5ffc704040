#include "ShortcutsKit/key_code_transformer.h"

#include "Foundation/testing/run.h"
#include "ShortcutsKit/tests/fake_layout.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

// Notes its own end.
class EndingSource : public Platform::FakeKeyboardLayoutSource
{
public:
    explicit EndingSource(bool* ended) : ended_(ended) {}
    ~EndingSource() override { *ended_ = true; }

private:
    bool* ended_;
};

TEST(KeyCodeTransformerShutdown, LetsGoOfTheLayoutSourceAndKeepsItsLabels)
{
    bool ended = false;
    auto owned = std::make_unique<EndingSource>(&ended);
    owned->layout = testing::usLikeLayout();
    KeyCodeTransformer transformer(std::move(owned));
    EXPECT_EQ(transformer.transform(0, 0), QStringLiteral("A"));

    fdn::testing::runTask(transformer.shutdown());

    EXPECT_TRUE(ended);
    EXPECT_EQ(transformer.transform(0, 0), QStringLiteral("A"));
    EXPECT_EQ(transformer.layoutGeneration(), 0);
}

} // namespace
} // namespace ShortcutsKit
