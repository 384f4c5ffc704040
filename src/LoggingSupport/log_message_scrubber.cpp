#include "LoggingSupport/log_message_scrubber.h"

#include <QTextBoundaryFinder>

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <optional>
#include <cstdlib>
#include <cstdio>

namespace LoggingSupport::LogMessageScrubber {
namespace {

// Home and temporary folders of both desktop families: Linux ones must not leak either.
#define VORELA_HOME_PREFIXES "(?:~|/Users|/private|/var|/tmp|/home|/root|/run/user)"
#define VORELA_CREDENTIAL_NAMES "(?:id[_-]?token|access[_-]?token|refresh[_-]?token|api[_-]?key|apiKey|token|password|secret)"

// Possessive quantifiers and (*SKIP) below never change which text matches: they only stop the
// engine from retrying positions that cannot match, so hostile lines cost linear time.
struct RuleSource
{
    const char* pattern;
    const char* templateText;
    bool caseInsensitive;
};

constexpr std::array<RuleSource, 14> kRuleSources{{
    {R"re((?i)\bauthorization\b\s*+[:=]\s*+(?:bearer|basic|apikey|api-key|token)?\s*+[A-Za-z0-9._~+/\-=]+)re", "authorization=<secret>", false},
    {R"re((?i)\bbearer\s+[A-Za-z0-9._~+/\-=]+)re", "<bearer-token>", false},
    {R"re((?i)\bbasic\s+[A-Za-z0-9+/=]+)re", "<basic-auth>", false},
    {R"re(\beyJ[A-Za-z0-9_-]++(*SKIP)\.[A-Za-z0-9_-]++\.[A-Za-z0-9_-]+\b)re", "<jwt>", false},
    {R"re((?i)"()re" VORELA_CREDENTIAL_NAMES R"re()"\s*:\s*"[^"]*")re", R"re("$1":"<secret>")re", false},
    // The same member inside JSON that was itself embedded in a string (quotes escaped).
    {R"re((?i)\\"()re" VORELA_CREDENTIAL_NAMES R"re()\\"\s*:\s*\\"[^"]*")re", R"re(\"$1\":\"<secret>\")re", false},
    {R"re((?i)\b)re" VORELA_CREDENTIAL_NAMES R"re(\b\s*+[:=]\s*+["']?[^"'\s,;]+["']?)re", "<secret>", false},
    {R"re([A-Z0-9._%+\-]++(*SKIP)@[A-Z0-9.\-]+\.[A-Z]{2,})re", "<email>", true},
    {R"re(https?://[^\s,;"'\)\]]+)re", "<url>", false},
    {R"re(file://[^\s,;]+)re", "<path>", false},
    {R"re(")re" VORELA_HOME_PREFIXES R"re(/[^"\n]+")re", R"re("<path>")re", false},
    {R"re(')re" VORELA_HOME_PREFIXES R"re(/[^'\n]+')re", R"re("<path>")re", false},
    {VORELA_HOME_PREFIXES R"re(/[^,;\n]+)re", "<path>", false},
    {R"re(\b[0-9A-Fa-f]{8}\-(?:[0-9A-Fa-f]{4}\-){3}[0-9A-Fa-f]{12}\b)re", "<uuid>", false},
}};

#undef VORELA_HOME_PREFIXES
#undef VORELA_CREDENTIAL_NAMES

// What an ASCII text contains, found in one pass: each rule needs at least one of these.
enum Feature : unsigned {
    kAuthorization = 1u << 0,
    kBearer = 1u << 1,
    kBasic = 1u << 2,
    kJwtStart = 1u << 3,
    kQuote = 1u << 4,
    kEscapedQuote = 1u << 5,
    kCredentialName = 1u << 6,
    kAssignment = 1u << 7,
    kAt = 1u << 8,
    kScheme = 1u << 9,
    kFileScheme = 1u << 10,
    kHomePath = 1u << 11,
    kUuidStart = 1u << 12,
};

struct AsciiForm
{
    bool ascii = false;
    unsigned features = 0;

    explicit AsciiForm(QStringView text)
    {
        QByteArray exactBytes(text.size(), Qt::Uninitialized);
        QByteArray lowerBytes(text.size(), Qt::Uninitialized);
        char* e = exactBytes.data();
        char* l = lowerBytes.data();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 0x80)
                return;
            e[i] = static_cast<char>(c);
            l[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        ascii = true;
        const std::string_view exact(e, static_cast<size_t>(text.size()));
        const std::string_view lower(l, static_cast<size_t>(text.size()));
        for (size_t i = 0; i < lower.size(); ++i) {
            const std::string_view rest = lower.substr(i);
            const std::string_view exactRest = exact.substr(i);
            switch (rest[0]) {
            case 'a': if (rest.starts_with("authorization")) features |= kAuthorization; break;
            case 'b':
                if (rest.starts_with("bearer")) features |= kBearer;
                if (rest.starts_with("basic")) features |= kBasic;
                break;
            case 'e': if (exactRest.starts_with("eyJ")) features |= kJwtStart; break;
            case 't': if (rest.starts_with("token")) features |= kCredentialName; break;
            case 'k': if (rest.starts_with("key")) features |= kCredentialName; break;
            case 'p': if (rest.starts_with("password")) features |= kCredentialName; break;
            case 's': if (rest.starts_with("secret")) features |= kCredentialName; break;
            case 'f': if (rest.starts_with("file://")) features |= kFileScheme; break;
            case '"': features |= kQuote; break;
            case '\\': if (rest.starts_with("\\\"")) features |= kEscapedQuote; break;
            case '=': features |= kAssignment; break;
            case '@': features |= kAt; break;
            case ':':
                features |= kAssignment;
                if (rest.starts_with("://")) features |= kScheme;
                break;
            case '~': if (rest.starts_with("~/")) features |= kHomePath; break;
            case '/':
                for (const char* prefix : {"/Users/", "/private/", "/var/", "/tmp/", "/home/", "/root/", "/run/user/"}) {
                    if (exactRest.starts_with(prefix)) {
                        features |= kHomePath;
                        break;
                    }
                }
                break;
            case '-':
                if (i >= 8 && exact.size() >= 36) {
                    bool hex = true;
                    for (size_t k = i - 8; k < i && hex; ++k)
                        hex = std::isxdigit(static_cast<unsigned char>(exact[k])) != 0;
                    if (hex)
                        features |= kUuidStart;
                }
                break;
            default: break;
            }
        }
    }

    bool has(unsigned feature) const { return (features & feature) == feature; }
};

// A cheap necessary condition for each rule, valid for ASCII text only (case folding of other
// scripts can map letters onto ASCII ones, so non-ASCII text always runs every rule).
bool mightMatch(std::size_t rule, const AsciiForm& text)
{
    switch (rule) {
    case 0: return text.has(kAuthorization);
    case 1: return text.has(kBearer);
    case 2: return text.has(kBasic);
    case 3: return text.has(kJwtStart);
    case 4: return text.has(kQuote | kCredentialName);
    case 5: return text.has(kEscapedQuote | kCredentialName);
    case 6: return text.has(kAssignment | kCredentialName);
    case 7: return text.has(kAt);
    case 8: return text.has(kScheme);
    case 9: return text.has(kFileScheme);
    case 10:
    case 11:
    case 12: return text.has(kHomePath);
    case 13: return text.has(kUuidStart);
    default: return true;
    }
}

void appendTemplate(QString& out, const QString& templateText, const QRegularExpressionMatch& match)
{
    for (qsizetype i = 0; i < templateText.size(); ++i) {
        const QChar c = templateText.at(i);
        if (c == QLatin1Char('$') && i + 1 < templateText.size() && templateText.at(i + 1).isDigit()) {
            out += match.capturedView(templateText.at(i + 1).digitValue());
            ++i;
        } else {
            out += c;
        }
    }
}

QString applyRule(const Replacement& rule, const QString& text)
{
    QRegularExpressionMatchIterator it = rule.regex.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        appendTemplate(out, rule.templateText, match);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString truncated(const QString& text)
{
    // A grapheme is at least one UTF-16 unit, so short texts need no counting.
    if (text.size() <= maxLength)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    for (int count = 0; count < maxLength; ++count) {
        cut = finder.toNextBoundary();
        if (cut < 0)
            return text;
    }
    if (cut >= text.size())
        return text;
    return text.left(cut) + truncationSuffix();
}

// A value filed under a credential's name is a credential even when nothing in the value says so.
bool isCredentialKey(const QString& key)
{
    static constexpr std::array<const char*, 7> suffixes{"token", "password", "secret", "apikey", "api_key",
                                                         "api-key", "authorization"};
    for (const char* suffix : suffixes) {
        if (key.endsWith(QLatin1StringView(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

const QString& secretPlaceholder()
{
    static const QString placeholder = QStringLiteral("<secret>");
    return placeholder;
}

fdn::LogMetadataValue scrubEntry(const QString& key, const fdn::LogMetadataValue& value)
{
    if (isCredentialKey(key))
        return fdn::LogMetadataValue(secretPlaceholder());
    return scrubValue(value);
}

} // namespace

const QString& truncationSuffix()
{
    static const QString suffix = QString(QChar(0x2026)) + QStringLiteral("[truncated]");
    return suffix;
}

const QSet<QString>& preservedMetadataKeys()
{
    static const QSet<QString> keys{QStringLiteral("user_id"), QStringLiteral("previous_user_id"),
                                    QStringLiteral("current_user_id")};
    return keys;
}

const std::vector<Replacement>& replacements()
{
    static const std::vector<Replacement> rules = [] {
        std::vector<Replacement> built;
        built.reserve(kRuleSources.size());
        for (const RuleSource& source : kRuleSources) {
            QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
            if (source.caseInsensitive)
                options |= QRegularExpression::CaseInsensitiveOption;
            QRegularExpression regex(QString::fromUtf8(source.pattern), options);
            if (!regex.isValid()) {
                std::fprintf(stderr, "LogMessageScrubber: invalid pattern %s: %s\n", source.pattern,
                             qPrintable(regex.errorString()));
                std::abort();
            }
            regex.optimize();
            built.push_back({std::move(regex), QString::fromUtf8(source.templateText)});
        }
        return built;
    }();
    return rules;
}

QString scrub(const QString& message)
{
    const std::vector<Replacement>& rules = replacements();
    QString text = message;
    std::optional<AsciiForm> form(std::in_place, text);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!form)
            form.emplace(text);
        if (form->ascii && !mightMatch(i, *form))
            continue;
        QString next = applyRule(rules[i], text);
        if (next.constData() != text.constData()) {
            text = std::move(next);
            form.reset();
        }
    }
    return truncated(text);
}

std::map<QString, QString> scrubMetadata(const std::map<QString, QString>& metadata)
{
    std::map<QString, QString> result;
    for (const auto& [key, value] : metadata) {
        if (preservedMetadataKeys().contains(key))
            result.emplace_hint(result.end(), key, value);
        else
            result.emplace_hint(result.end(), key, isCredentialKey(key) ? secretPlaceholder() : scrub(value));
    }
    return result;
}

fdn::LogMetadata scrubMetadata(const fdn::LogMetadata& metadata)
{
    fdn::LogMetadata result;
    for (const auto& [key, value] : metadata)
        result.emplace_hint(result.end(), key, preservedMetadataKeys().contains(key) ? value : scrubEntry(key, value));
    return result;
}

fdn::LogMetadataValue scrubValue(const fdn::LogMetadataValue& value)
{
    if (const QString* text = value.string())
        return fdn::LogMetadataValue(scrub(*text));
    if (const auto* list = value.list()) {
        fdn::LogMetadataValue::List scrubbed;
        scrubbed.reserve(list->size());
        for (const auto& item : *list)
            scrubbed.push_back(scrubValue(item));
        return fdn::LogMetadataValue(std::move(scrubbed));
    }
    fdn::LogMetadataValue::Dictionary scrubbed;
    for (const auto& [key, item] : *value.dictionary())
        scrubbed.emplace_hint(scrubbed.end(), key, scrubEntry(key, item));
    return fdn::LogMetadataValue(std::move(scrubbed));
}

} // namespace LoggingSupport::LogMessageScrubber
