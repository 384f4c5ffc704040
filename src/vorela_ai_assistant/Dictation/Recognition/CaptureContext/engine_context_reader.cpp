#include "Dictation/Recognition/CaptureContext/engine_context_reader.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "oracle_core/context_reader.h"

#include <mutex>

namespace vorela::capture {

namespace {

QString text(const std::string& value)
{
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

std::optional<QString> text(const std::optional<std::string>& value)
{
    return value ? std::optional<QString>(text(*value)) : std::nullopt;
}

FieldType fieldTypeOf(oracle_core::FieldType type)
{
    using Engine = oracle_core::FieldType;
    switch (type) {
    case Engine::chat:
        return FieldType::chat;
    case Engine::email:
        return FieldType::email;
    case Engine::search:
        return FieldType::search;
    case Engine::code:
        return FieldType::code;
    case Engine::document:
        return FieldType::document;
    case Engine::comment:
        return FieldType::comment;
    case Engine::form:
        return FieldType::form;
    case Engine::unknown:
        return FieldType::unknown;
    }
    return FieldType::unknown;
}

ElementType elementTypeOf(oracle_core::ElementType type)
{
    using Engine = oracle_core::ElementType;
    switch (type) {
    case Engine::heading:
        return ElementType::heading;
    case Engine::paragraph:
        return ElementType::paragraph;
    case Engine::list:
        return ElementType::list;
    case Engine::table:
        return ElementType::table;
    case Engine::other:
        return ElementType::other;
    }
    return ElementType::other;
}

ContextError::Case caseOf(oracle_core::ContextError::Kind kind)
{
    using Kind = oracle_core::ContextError::Kind;
    switch (kind) {
    case Kind::AccessibilityNotEnabled:
        return ContextError::Case::AccessibilityNotEnabled;
    case Kind::NoFrontmostApp:
        return ContextError::Case::NoFrontmostApp;
    case Kind::NoFocusedWindow:
        return ContextError::Case::NoFocusedWindow;
    case Kind::AttributeError:
        return ContextError::Case::AttributeError;
    case Kind::PlatformError:
        return ContextError::Case::PlatformError;
    }
    return ContextError::Case::PlatformError;
}

} // namespace

Context contextFromEngine(const oracle_core::Context& context)
{
    Context converted;
    converted.beforeCursor = text(context.beforeCursor);
    converted.afterCursor = text(context.afterCursor);
    converted.fieldType = fieldTypeOf(context.fieldType);
    converted.fieldLabel = text(context.fieldLabel);
    converted.surroundingContext = text(context.surroundingContext);
    converted.appName = text(context.appName);
    converted.pageTitle = text(context.pageTitle);
    converted.hostname = text(context.hostname);
    for (const oracle_core::TextElement& element : context.visibleText)
        converted.visibleText.append(TextElement{elementTypeOf(element.elementType), text(element.text)});
    converted.highlightedText = text(context.highlightedText);
    return converted;
}

ContextError errorFromEngine(const oracle_core::ContextError& error)
{
    return ContextError(caseOf(error.kind()), text(error.message()));
}

EngineContextReader::EngineContextReader(Read read) : m_read(std::move(read)) {}

Context EngineContextReader::getContext()
{
    try {
        return contextFromEngine(m_read());
    } catch (const oracle_core::ContextError& error) {
        throw errorFromEngine(error);
    }
}

std::shared_ptr<ContextReading> systemContextReader(AccessibilityKit::AXProcessAccess* access,
                                                    oracle_core::ElementAccess::Frontmost frontmost)
{
    if (!access)
        return std::make_shared<UnavailableContextReader>();
    static std::once_flag installed;
    std::call_once(installed, [access, &frontmost] {
        oracle_core::installContextReader(std::make_shared<oracle_core::ElementAccess>(
            access->elements(), frontmost ? std::move(frontmost) : oracle_core::windowStackFrontmost(),
            access->trustGate()));
    });
    // Never destroyed: reads abandoned at their deadline may still run as the process ends.
    static auto* const reader = new std::shared_ptr<ContextReading>(std::make_shared<EngineContextReader>());
    return *reader;
}

} // namespace vorela::capture
