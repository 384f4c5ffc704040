#include "Shortcuts/shortcut_handler.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

class ScriptedHandler final : public ShortcutHandler
{
public:
    ScriptedHandler(QString name, bool takes, ShortcutDispatchOutcome outcome, std::vector<QString>& asked)
        : m_name(std::move(name))
        , m_takes(takes)
        , m_outcome(outcome)
        , m_asked(asked)
    {
    }
    bool canHandle(const ShortcutContext&) override
    {
        m_asked.push_back(m_name);
        return m_takes;
    }
    QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext) override
    {
        ++handled;
        co_return ShortcutDispatchResolution{m_name, QStringLiteral("test"), std::nullopt, m_outcome, {}};
    }
    int handled = 0;

private:
    QString m_name;
    bool m_takes;
    ShortcutDispatchOutcome m_outcome;
    std::vector<QString>& m_asked;
};

class ShortcutHandlerChainTest : public ::testing::Test
{
protected:
    // Links handlers that take the context where `takes` says so.
    std::shared_ptr<ScriptedHandler> chain(std::vector<bool> takes,
                                           ShortcutDispatchOutcome outcome = ShortcutDispatchOutcome::accepted)
    {
        handlers.clear();
        for (std::size_t i = 0; i < takes.size(); ++i)
            handlers.push_back(std::make_shared<ScriptedHandler>(QString::number(i), takes[i], outcome, asked));
        for (std::size_t i = 0; i + 1 < handlers.size(); ++i)
            handlers[i]->setNext(handlers[i + 1]);
        return handlers.front();
    }
    std::optional<ShortcutDispatchResolution> dispatch(const std::shared_ptr<ScriptedHandler>& root)
    {
        return fdn::testing::runTask(root->dispatch(ShortcutContext{}));
    }

    std::vector<QString> asked;
    std::vector<std::shared_ptr<ScriptedHandler>> handlers;
};

TEST_F(ShortcutHandlerChainTest, NobodyTakesItAfterEachWasAskedOnceInOrder)
{
    EXPECT_EQ(dispatch(chain({false, false, false, false})), std::nullopt);
    EXPECT_EQ(asked, (std::vector<QString>{"0", "1", "2", "3"}));
}

TEST_F(ShortcutHandlerChainTest, TheSecondTakesItAndTheRestAreNotAsked)
{
    const auto resolution = dispatch(chain({false, true, true, true}));
    ASSERT_TRUE(resolution);
    EXPECT_EQ(resolution->shortcutName, QStringLiteral("1"));
    EXPECT_EQ(asked, (std::vector<QString>{"0", "1"}));
    EXPECT_EQ(handlers[1]->handled, 1);
}

TEST_F(ShortcutHandlerChainTest, AnIgnoredAnswerEndsTheWalk)
{
    const auto resolution = dispatch(chain({true, true}, ShortcutDispatchOutcome::ignored));
    ASSERT_TRUE(resolution);
    EXPECT_EQ(resolution->outcome, ShortcutDispatchOutcome::ignored);
    EXPECT_EQ(asked, (std::vector<QString>{"0"}));
}

TEST_F(ShortcutHandlerChainTest, ASingleRefusingHandlerIsNeverHandled)
{
    EXPECT_EQ(dispatch(chain({false})), std::nullopt);
    EXPECT_EQ(handlers[0]->handled, 0);
}

} // namespace
