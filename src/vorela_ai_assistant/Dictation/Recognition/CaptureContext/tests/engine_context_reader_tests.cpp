// The engine's context record and errors as the voice-typing session receives them.
#include "Dictation/Recognition/CaptureContext/engine_context_reader.h"

#include <gtest/gtest.h>

namespace vorela::capture {
namespace {

TEST(EngineContextReader, ConvertsEveryFieldOfTheEnginesRecord)
{
    oracle_core::Context engine;
    engine.beforeCursor = "caf\u00e9 ";
    engine.fieldType = oracle_core::FieldType::email;
    engine.fieldLabel = "Reply";
    engine.surroundingContext = "Compose | To";
    engine.appName = "Mail";
    engine.pageTitle = "Inbox";
    engine.hostname = "mail.example.com";
    engine.visibleText = {{oracle_core::ElementType::heading, "Weekly notes"},
                          {oracle_core::ElementType::table, "a\nb"}};
    engine.highlightedText = "\U0001F600";

    EngineContextReader reader([engine] { return engine; });
    Context expected;
    expected.beforeCursor = QStringLiteral("caf\u00e9 ");
    expected.fieldType = FieldType::email;
    expected.fieldLabel = QStringLiteral("Reply");
    expected.surroundingContext = QStringLiteral("Compose | To");
    expected.appName = QStringLiteral("Mail");
    expected.pageTitle = QStringLiteral("Inbox");
    expected.hostname = QStringLiteral("mail.example.com");
    expected.visibleText = {{ElementType::heading, QStringLiteral("Weekly notes")},
                            {ElementType::table, QStringLiteral("a\nb")}};
    expected.highlightedText = QStringLiteral("\U0001F600");
    EXPECT_EQ(reader.getContext(), expected);
}

TEST(EngineContextReader, KeepsEachErrorsCaseAndMessage)
{
    using Case = ContextError::Case;
    const std::vector<std::pair<oracle_core::ContextError, Case>> cases = {
        {oracle_core::ContextError::accessibilityNotEnabled(), Case::AccessibilityNotEnabled},
        {oracle_core::ContextError::noFrontmostApp(), Case::NoFrontmostApp},
        {oracle_core::ContextError::noFocusedWindow(), Case::NoFocusedWindow},
        {oracle_core::ContextError::attributeError("AXError -25205 reading AXTitle"), Case::AttributeError},
        {oracle_core::ContextError::platformError("invalid UI element (reading AXValue)"), Case::PlatformError},
    };
    for (const auto& [engineError, expectedCase] : cases) {
        EngineContextReader reader([engineError = engineError]() -> oracle_core::Context { throw engineError; });
        try {
            reader.getContext();
            ADD_FAILURE() << "no error for " << engineError.description();
        } catch (const ContextError& error) {
            EXPECT_EQ(error.errorCase(), expectedCase) << engineError.description();
            EXPECT_EQ(error.message().toStdString(), engineError.message());
        }
    }
}

TEST(EngineContextReader, AProcessWithoutItsAccessibilityCompositionGetsTheReaderThatFails)
{
    const std::shared_ptr<ContextReading> reader = systemContextReader(nullptr);
    EXPECT_THROW(reader->getContext(), ContextError);
    EXPECT_NE(dynamic_cast<UnavailableContextReader*>(reader.get()), nullptr);
}

} // namespace
} // namespace vorela::capture
