#include "grammar_polish_field_heuristics.h"

#include "grammar_polish_whitespace.h"

#include "AccessibilityKit/ax_app_family.h"

#include <QSet>

#include <algorithm>

namespace GrammarPolishKit {

namespace GrammarPolishFieldHeuristics {
namespace {

bool containsAny(const QString& label, const QStringList& words)
{
    const QString lowered = label.toLower();
    return std::any_of(words.begin(), words.end(), [&](const QString& word) { return lowered.contains(word); });
}

} // namespace

const QStringList& nonProseWords()
{
    static const QStringList words{"address",
                                   "card number",
                                   "credit card",
                                   "cvv",
                                   "email",
                                   "e-mail",
                                   "find",
                                   "log in",
                                   "login",
                                   "one time",
                                   "one-time",
                                   "omnibox",
                                   "passcode",
                                   "password",
                                   "phone number",
                                   "search",
                                   "security code",
                                   "sign in",
                                   "signin",
                                   "two-factor",
                                   "url",
                                   "user name",
                                   "username",
                                   "verification code",
                                   "web address",
                                   "passwort",
                                   QString::fromUtf8("contraseña"),
                                   "mot de passe",
                                   "senha",
                                   "wachtwoord",
                                   QString::fromUtf8("lösenord"),
                                   QString::fromUtf8("пароль"),
                                   QString::fromUtf8("密码"),
                                   QString::fromUtf8("密碼"),
                                   QString::fromUtf8("パスワード"),
                                   QString::fromUtf8("비밀번호"),
                                   "buscar",
                                   "rechercher",
                                   "suchen",
                                   QString::fromUtf8("搜索"),
                                   QString::fromUtf8("検索")};
    return words;
}

const QStringList& proseWords()
{
    static const QStringList words{"body",     "caption", "chat",      "comment",  "compose", "content", "description",
                                   "document", "editor",  "message",   "note",     "post",    "prompt",  "reply",
                                   "status",   "summary", "text area", "textarea", "update",  "write"};
    return words;
}

const QStringList& consoleWords()
{
    static const QStringList words{"console",
                                   "konsole",
                                   "consola",
                                   QString::fromUtf8("консоль"),
                                   QString::fromUtf8("コンソール"),
                                   QString::fromUtf8("콘솔"),
                                   QString::fromUtf8("控制台")};
    return words;
}

const QStringList& emptyEditorClassNames()
{
    static const QStringList names{"ck-placeholder",    "editor-placeholder",      "is-editor-empty",
                                   "prosemirror-empty", "prosemirror-placeholder", "ql-blank"};
    return names;
}

bool isNonProseLabel(const QString& label)
{
    return containsAny(label, nonProseWords());
}

bool isProseLabel(const QString& label)
{
    return containsAny(label, proseWords());
}

bool isConsoleLabel(const QString& label)
{
    return consoleMatch(label).has_value();
}

std::optional<QString> consoleMatch(const QString& label)
{
    const QString lowered = label.toLower();
    for (const QString& word : consoleWords()) {
        if (lowered.contains(word))
            return word;
    }
    return std::nullopt;
}

bool isEmptyEditorClass(const QString& className)
{
    static const QSet<QString> names(emptyEditorClassNames().begin(), emptyEditorClassNames().end());
    const QString key = className.trimmed().toLower();
    return !key.isEmpty() && names.contains(key);
}

bool isPlaceholderClass(const QString& className)
{
    return className.trimmed().toLower() == u"placeholder";
}

bool mentionsPlaceholder(const QString& className)
{
    return className.trimmed().toLower().contains(u"placeholder");
}

bool valueEchoesPlaceholder(const QString& value, const std::optional<QString>& placeholder)
{
    if (!placeholder || placeholder->isEmpty())
        return false;
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && GrammarPolishWhitespace::isLineBreak(value[start]))
        ++start;
    while (end > start && GrammarPolishWhitespace::isLineBreak(value[end - 1]))
        --end;
    return QStringView(value).sliced(start, end - start) == *placeholder;
}

} // namespace GrammarPolishFieldHeuristics

namespace GrammarPolishHostExclusions {

bool isExcluded(const std::optional<QString>& bundleId)
{
    if (!bundleId)
        return false;
    return AccessibilityKit::AXAppFamilyRegistry::family(bundleId) == AccessibilityKit::AXAppFamily::terminal;
}

} // namespace GrammarPolishHostExclusions

} // namespace GrammarPolishKit
