#include "oracle_core/element_access.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace oracle_core {
namespace {

using Kind = AccessibilityKit::AXFailure::Kind;
using ErrorKind = ContextError::Kind;

struct MappingCase
{
    AxErrorCode code;
    ErrorKind kind;
    std::string message;
};

TEST(ElementAccessErrors, MapCodesToContextErrors)
{
    const std::vector<MappingCase> cases = {
        {-25211, ErrorKind::AccessibilityNotEnabled,
         "the desktop's accessibility is switched off — switch it on in the desktop's accessibility settings"},
        {-25204, ErrorKind::PlatformError, "platform error: cannot complete — app may have died (reading AXValue)"},
        {-25202, ErrorKind::PlatformError, "platform error: invalid UI element (reading AXValue)"},
        {-25205, ErrorKind::AttributeError, "attribute error: AXError -25205 reading AXValue"},
        {-25200, ErrorKind::AttributeError, "attribute error: AXError -25200 reading AXValue"},
    };
    for (const MappingCase& c : cases) {
        const ContextError error = mapAxError(c.code, "AXValue");
        EXPECT_EQ(error.kind(), c.kind) << c.code;
        EXPECT_EQ(error.message(), c.message) << c.code;
    }
}

TEST(ElementAccessErrors, KitFailuresKeepTheirStatusAndATimeOutCannotComplete)
{
    const std::vector<std::pair<AccessibilityKit::AXFailure, AxErrorCode>> cases = {
        {Kind::timedOut, -25204},
        {Kind::cannotComplete, -25204},
        {Kind::invalidElement, -25202},
        {Kind::staleReference, -25202},
        {Kind::noValue, -25212},
        {Kind::attributeUnsupported, -25205},
        {Kind::apiDisabled, -25211},
        {Kind::notTrusted, -25211},
        {AccessibilityKit::AXFailure::unexpected(-25207), -25207},
    };
    for (const auto& [failure, code] : cases) {
        EXPECT_EQ(statusOf(failure), code) << int(failure.kind());
    }
}

TEST(ContextErrorText, DescribesCaseAndMessage)
{
    EXPECT_EQ(ContextError::noFrontmostApp().description(), "NoFrontmostApp(no frontmost application found)");
    EXPECT_EQ(ContextError::noFocusedWindow().message(), "no focused window found");
    EXPECT_EQ(ContextError::attributeError("x").what(), std::string("attribute error: x"));
}

TEST(RunningProcess, TellsALiveProcessFromAReapedOne)
{
    const std::optional<RunningProcess> self = RunningProcess::observe(::getpid());
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->isStillRunning());
    EXPECT_EQ(RunningProcess::observe(::getpid()), self);

    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const std::optional<RunningProcess> seen = RunningProcess::observe(child);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(RunningProcess::observe(child));
    if (seen) {
        EXPECT_FALSE(seen->isStillRunning());
    }
    EXPECT_FALSE(RunningProcess::observe(0));
    EXPECT_FALSE(RunningProcess::observe(-4));
}

TEST(RunningProcess, AReusedIdWithAnotherStartTimeIsNotTheSameProcess)
{
    const std::optional<RunningProcess> self = RunningProcess::observe(::getpid());
    ASSERT_TRUE(self);
    const RunningProcess reused{self->pid, self->startTime + 1};
    EXPECT_FALSE(reused.isStillRunning());
}

} // namespace
} // namespace oracle_core

namespace oracle_core {
namespace {

TEST(PlaceholderClass, FoldsAsciiCaseAndSpaceAndMatchesTheKnownNames)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ql-blank", true},
        {"  QL-Blank\t", true},
        {"is-editor-empty", true},
        {"ProseMirror-Empty ", true},
        {"my-placeholder-text", true},
        {"PlaceHolder", true},
        {"", false},
        {"   ", false},
        {"ql-editor", false},
        {"is-editor", false},
        {"prosemirror", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(isPlaceholderClass(name), expected) << '"' << name << '"';
    }
}

TEST(PlaceholderEqual, IgnoresZeroWidthCharactersAndSurroundingSpace)
{
    struct Case
    {
        std::string text;
        std::string placeholder;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"Write a message", "Write a message", true},
        {"Write a\u200B message  ", "Write a message", true},
        {"\uFEFFWrite\u00AD a message\u200D", " Write a message\n", true},
        {"\u00A0Write a message\u2003", "Write a message", true},
        {"Write a message.", "Write a message", false},
        {"write a message", "Write a message", false},
        {"", "", false},
        {"anything", "", false},
        {"", "Search", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placeholderEqual(c.text, c.placeholder), c.equal) << c.text << " / " << c.placeholder;
    }
}

} // namespace
} // namespace oracle_core
