#pragma once
// What the edit-capture engine reads of the focused field for the cloud voice-typing session:
// the field's context record and the one read that yields it. Where no engine reads (tests that
// inject nothing), the read always fails (`UnavailableContextReader`), so a dictation sends the
// user's dictionary alone.

#include "Foundation/raw_value.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace vorela::capture {

enum class FieldType { chat, email, search, code, document, comment, form, unknown };

constexpr std::array<std::string_view, 8> fdnRawValues(const FieldType*)
{
    return {"Chat", "Email", "Search", "Code", "Document", "Comment", "Form", "Unknown"};
}

enum class ElementType { heading, paragraph, list, table, other };

constexpr std::array<std::string_view, 5> fdnRawValues(const ElementType*)
{
    return {"Heading", "Paragraph", "List", "Table", "Other"};
}

struct TextElement
{
    ElementType elementType = ElementType::other;
    QString text;

    friend bool operator==(const TextElement&, const TextElement&) = default;
};

// The focused field's context. Texts are other applications' screen text: never logged.
struct Context
{
    std::optional<QString> beforeCursor{};
    std::optional<QString> afterCursor{};
    FieldType fieldType = FieldType::unknown;
    std::optional<QString> fieldLabel{};
    std::optional<QString> surroundingContext{};
    QString appName{};
    QString pageTitle{};
    std::optional<QString> hostname{};
    QList<TextElement> visibleText{};
    std::optional<QString> highlightedText{};

    friend bool operator==(const Context&, const Context&) = default;
};

// Why a read failed; what() is the case's message.
class ContextError : public std::runtime_error
{
public:
    enum class Case { AccessibilityNotEnabled, NoFrontmostApp, NoFocusedWindow, AttributeError, PlatformError };

    ContextError(Case errorCase, const QString& message);
    Case errorCase() const { return m_case; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Case m_case;
};

// The engine's getContext. Synchronous and possibly slow (an accessibility walk of another
// application): callers run it off the main thread under a deadline. Safe from any thread.
class ContextReading
{
public:
    virtual ~ContextReading() = default;
    // Throws ContextError.
    virtual Context getContext() = 0;
};

// Where no engine reads: every read fails with PlatformError.
class UnavailableContextReader final : public ContextReading
{
public:
    Context getContext() override;
};

} // namespace vorela::capture
