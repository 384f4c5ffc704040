// The engine error rules: the composition root's hooks first, the built-in rules after them.
#include "Playback/engine_failure_p.h"

#include "Foundation/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela::playback::testing {
namespace {

struct WrappedStop : std::runtime_error
{
    WrappedStop() : std::runtime_error("stopped") {}
};
struct Unsupported : std::runtime_error
{
    Unsupported() : std::runtime_error("unsupported") {}
};

bool isWrappedStop(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const WrappedStop&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<EngineFailureKind> classifyUnsupported(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Unsupported&) {
        return EngineFailureKind::languageUnsupported;
    } catch (...) {
        return std::nullopt;
    }
}

TEST(EngineErrorRulesTest, TheHooksDecideFirstAndTheBuiltInRulesAfterThem)
{
    const EngineErrorRules hooked(classifyUnsupported, isWrappedStop);
    const EngineErrorRules plain({}, {});
    const auto wrapped = std::make_exception_ptr(WrappedStop());
    const auto unsupported = std::make_exception_ptr(Unsupported());
    const auto cancelled = std::make_exception_ptr(fdn::CancellationError());
    struct Case
    {
        const char* name;
        const EngineErrorRules& rules;
        std::exception_ptr error;
        bool cancellation;
        EngineFailureKind kind;
    };
    const std::vector<Case> cases = {
        {"a hook's cancellation", hooked, wrapped, true, builtInEngineFailure(wrapped)},
        {"without the hook it is not one", plain, wrapped, false, builtInEngineFailure(wrapped)},
        {"a hook's kind", hooked, unsupported, false, EngineFailureKind::languageUnsupported},
        {"without the hook, the built-in kind", plain, unsupported, false, builtInEngineFailure(unsupported)},
        {"the runtime's cancellation needs no hook", plain, cancelled, true, builtInEngineFailure(cancelled)},
        {"no error", hooked, nullptr, false, EngineFailureKind::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rules.isCancellation(c.error), c.cancellation) << c.name;
        EXPECT_EQ(c.rules.classify(c.error), c.kind) << c.name;
    }
}

} // namespace
} // namespace vorela::playback::testing
