#include "LoggingSupport/log_message_scrubber.h"

#include <QTextBoundaryFinder>

#include <array>
#include <string_view>
#include <optional>
#include <cstdlib>
#include <cstdio>

namespace LoggingSupport::LogMessageScrubber {
namespace {

using namespace std::string_view_literals;

// Home and temporary folders of both desktop families: Linux ones must not leak either.
#define VORELA_HOME_PREFIXES "(?:~|/Users|/private|/var|/tmp|/home|/root|/run/user)"
#define VORELA_CREDENTIAL_NAMES                                                                                        \
    "(?:id[_-]?token|access[_-]?token|refresh[_-]?token|api[_-]?key|apiKey|token|password|secret)"

// Possessive quantifiers and (*SKIP) below never change which text matches: they only stop the
// engine from retrying positions that cannot match, so hostile lines cost linear time.
struct RuleSource
{
    const char* pattern;
    const char* templateText;
    bool caseInsensitive;
};

constexpr std::array<RuleSource, 14> kRuleSources{{
    {R"re((?i)\bauthorization\b\s*+[:=]\s*+(?:bearer|basic|apikey|api-key|token)?\s*+[A-Za-z0-9._~+/\-=]+)re",
     "authorization=<secret>", false},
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

char16_t asciiLower(char16_t c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Whether the ASCII text `s` (length `n`) holds `literal` at `i`; `folded` compares with the
// text lower-cased (`literal` is lower case then).
bool holdsAt(const char16_t* s, qsizetype n, qsizetype i, std::string_view literal, bool folded)
{
    if (n - i < static_cast<qsizetype>(literal.size()))
        return false;
    for (std::size_t k = 0; k < literal.size(); ++k) {
        const char16_t c = s[i + static_cast<qsizetype>(k)];
        if ((folded ? asciiLower(c) : c) != static_cast<unsigned char>(literal[k]))
            return false;
    }
    return true;
}

bool isHexDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters at which AsciiForm looks closer: marks, and for each word a letter that is
// rare in ordinary text ("authorization" at its "z", "token" at its "k", ...).
constexpr std::array<bool, 128> kAnchors = [] {
    std::array<bool, 128> anchors{};
    for (const char c : std::string_view("zZbBkKwWcCJ\"\\=@:~/-"))
        anchors[static_cast<unsigned char>(c)] = true;
    return anchors;
}();

constexpr std::array<std::string_view, 7> kHomePrefixes{"/Users/", "/private/", "/var/",     "/tmp/",
                                                        "/home/",  "/root/",    "/run/user/"};

struct AsciiForm
{
    bool ascii = false;
    unsigned features = 0;
    // Where the first character outside ASCII stands, when there is one.
    qsizetype firstNonAscii = 0;

    // One pass that stops only at anchor characters, without copying the text.
    explicit AsciiForm(QStringView text)
    {
        const char16_t* s = text.utf16();
        const qsizetype n = text.size();
        // `word` occurs with its anchor, its `offset`-th character, at `i`.
        const auto word = [s, n](qsizetype i, qsizetype offset, std::string_view literal, bool folded) {
            return i >= offset && holdsAt(s, n, i - offset, literal, folded);
        };
        unsigned found = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i];
            if (c >= 0x80) {
                firstNonAscii = i;
                return;
            }
            if (!kAnchors[c])
                continue;
            switch (asciiLower(c)) {
            case 'z':
                if (word(i, 7, "authorization"sv, true))
                    found |= kAuthorization;
                break;
            case 'b':
                if (word(i, 0, "bearer"sv, true))
                    found |= kBearer;
                if (word(i, 0, "basic"sv, true))
                    found |= kBasic;
                break;
            case 'k':
                if (word(i, 2, "token"sv, true) || word(i, 0, "key"sv, true))
                    found |= kCredentialName;
                break;
            case 'w':
                if (word(i, 4, "password"sv, true))
                    found |= kCredentialName;
                break;
            case 'c':
                if (word(i, 2, "secret"sv, true))
                    found |= kCredentialName;
                break;
            case 'j':
                if (word(i, 2, "eyJ"sv, false))
                    found |= kJwtStart;
                break;
            case '"':
                found |= kQuote;
                break;
            case '\\':
                if (word(i, 0, "\\\""sv, false))
                    found |= kEscapedQuote;
                break;
            case '=':
                found |= kAssignment;
                break;
            case '@':
                found |= kAt;
                break;
            case ':':
                found |= kAssignment;
                if (word(i, 0, "://"sv, false)) {
                    found |= kScheme;
                    if (word(i, 4, "file://"sv, true))
                        found |= kFileScheme;
                }
                break;
            case '~':
                if (word(i, 0, "~/"sv, false))
                    found |= kHomePath;
                break;
            case '/':
                if (i + 1 < n) {
                    for (const std::string_view prefix : kHomePrefixes) {
                        if (prefix[1] == s[i + 1] && word(i, 0, prefix, false)) {
                            found |= kHomePath;
                            break;
                        }
                    }
                }
                break;
            case '-':
                if (i >= 8 && n >= 36) {
                    bool hex = true;
                    for (qsizetype k = i - 8; k < i && hex; ++k)
                        hex = isHexDigit(s[k]);
                    if (hex)
                        found |= kUuidStart;
                }
                break;
            default:
                break;
            }
        }
        ascii = true;
        features = found;
    }

    bool has(unsigned feature) const { return (features & feature) == feature; }
};

// A cheap necessary condition for each rule, valid for ASCII text only (case folding of other
// scripts can map letters onto ASCII ones, so non-ASCII text always runs every rule).
bool mightMatch(std::size_t rule, const AsciiForm& text)
{
    switch (rule) {
    case 0:
        return text.has(kAuthorization);
    case 1:
        return text.has(kBearer);
    case 2:
        return text.has(kBasic);
    case 3:
        return text.has(kJwtStart);
    case 4:
        return text.has(kQuote | kCredentialName);
    case 5:
        return text.has(kEscapedQuote | kCredentialName);
    case 6:
        return text.has(kAssignment | kCredentialName);
    case 7:
        return text.has(kAt);
    case 8:
        return text.has(kScheme);
    case 9:
        return text.has(kFileScheme);
    case 10:
    case 11:
    case 12:
        return text.has(kHomePath);
    case 13:
        return text.has(kUuidStart);
    default:
        return true;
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

// `text` rewritten by one rule, or nothing when the rule does not match.
std::optional<QString> applyRule(const Replacement& rule, const QString& text)
{
    QRegularExpressionMatchIterator it = rule.regex.globalMatch(text);
    if (!it.hasNext())
        return std::nullopt;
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

// `text` with every lone surrogate replaced by U+FFFD, or nothing when it has none. The
// regular-expression engine refuses ill-formed UTF-16 as a whole, without a word: not one rule
// would fire, and every secret in the text would pass.
std::optional<QString> withLoneSurrogatesReplaced(const QString& text, qsizetype from)
{
    std::optional<QString> repaired;
    const qsizetype n = text.size();
    for (qsizetype i = from; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (!QChar::isSurrogate(c))
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (!repaired)
            repaired.emplace(text);
        (*repaired)[i] = QChar(QChar::ReplacementCharacter);
    }
    return repaired;
}

// `text` cut to the length cap with the suffix, or nothing when it is short enough.
std::optional<QString> truncated(const QString& text)
{
    // A grapheme is at least one UTF-16 unit, so short texts need no counting.
    if (text.size() <= maxLength)
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    for (int count = 0; count < maxLength; ++count) {
        cut = finder.toNextBoundary();
        if (cut < 0)
            return std::nullopt;
    }
    if (cut >= text.size())
        return std::nullopt;
    return text.left(cut) + truncationSuffix();
}

// The scrubbed text, or nothing when scrubbing leaves `message` as it is. Nothing is copied in
// that case: the writer scrubs text made on other threads, where even a reference count change
// costs a cache miss.
std::optional<QString> scrubbedIfChanged(const QString& message)
{
    const std::vector<Replacement>& rules = replacements();
    std::optional<AsciiForm> form(std::in_place, message);
    if (form->ascii && form->features == 0)
        return truncated(message); // every rule needs at least one feature
    std::optional<QString> changed;
    if (!form->ascii)
        changed = withLoneSurrogatesReplaced(message, form->firstNonAscii);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const QString& text = changed ? *changed : message;
        if (!form)
            form.emplace(text);
        if (form->ascii && !mightMatch(i, *form))
            continue;
        if (std::optional<QString> next = applyRule(rules[i], text)) {
            changed = std::move(next);
            form.reset();
        }
    }
    if (std::optional<QString> cut = truncated(changed ? *changed : message))
        return cut;
    return changed;
}

// A value filed under a credential's name is a credential even when nothing in the value says so.
bool isCredentialKey(const QString& key)
{
    static constexpr std::array<const char*, 7> suffixes{"token",   "password", "secret",       "apikey",
                                                         "api_key", "api-key",  "authorization"};
    // Most keys end in an ASCII letter no suffix ends in: settled without the folding compares.
    if (key.isEmpty())
        return false;
    const char16_t last = key.back().unicode();
    if (last < 0x80) {
        switch (last | 0x20) {
        case 'n':
        case 'd':
        case 't':
        case 'y':
            break;
        default:
            return false;
        }
    }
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
    std::optional<QString> scrubbed = scrubbedIfChanged(message);
    return scrubbed ? std::move(*scrubbed) : message;
}

void scrubInPlace(QString& text)
{
    if (std::optional<QString> scrubbed = scrubbedIfChanged(text))
        text = std::move(*scrubbed);
}

std::map<QString, QString> scrubMetadata(const std::map<QString, QString>& metadata)
{
    std::map<QString, QString> result = metadata;
    scrubMetadataInPlace(result);
    return result;
}

void scrubMetadataInPlace(std::map<QString, QString>& metadata)
{
    for (auto& [key, value] : metadata) {
        if (preservedMetadataKeys().contains(key))
            continue;
        if (isCredentialKey(key))
            value = secretPlaceholder();
        else
            scrubInPlace(value);
    }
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
