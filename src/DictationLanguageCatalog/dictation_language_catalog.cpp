#include "DictationLanguageCatalog/dictation_language_catalog.h"

#include "Foundation/l10n.h"

#include <QSet>

#include <mutex>

namespace DictationLanguageCatalog {

namespace {

const QString& tableName()
{
    static const QString name = QStringLiteral("DictationLanguageCatalog");
    return name;
}

void ensureStringsLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!fdn::l10n::loadStrings(tableName(), QStringLiteral(":/DictationLanguageCatalog/en.json")))
            qFatal("unable to find bundle named DictationLanguageCatalog");
    });
}

// NFKD takes care of width and compatibility forms; dropping the marks of the decomposition
// takes the diacritics; case folding is locale-free.
QString fold(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        folded.append(c);
    }
    return folded.toCaseFolded();
}

} // namespace

const std::vector<DictationLanguageOption>& allOptions()
{
    static const std::vector<DictationLanguageOption> catalogue{
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Spanish"), QString::fromUtf8("Español")},
        {QStringLiteral("it"), QStringLiteral("Italian"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese"), QString::fromUtf8("Português")},
        {QStringLiteral("de"), QStringLiteral("German"), QStringLiteral("Deutsch")},
        {QStringLiteral("ar"), QStringLiteral("Arabic"), QString::fromUtf8("العربية")},
        {QStringLiteral("zh"), QStringLiteral("Chinese"), QString::fromUtf8("中文")},
        {QStringLiteral("cs"), QStringLiteral("Czech"), QString::fromUtf8("Čeština")},
        {QStringLiteral("da"), QStringLiteral("Danish"), QStringLiteral("Dansk")},
        {QStringLiteral("nl"), QStringLiteral("Dutch"), QStringLiteral("Nederlands")},
        {QStringLiteral("fi"), QStringLiteral("Finnish"), QStringLiteral("Suomi")},
        {QStringLiteral("fr"), QStringLiteral("French"), QString::fromUtf8("Français")},
        {QStringLiteral("el"), QStringLiteral("Greek"), QString::fromUtf8("Ελληνικά")},
        {QStringLiteral("he"), QStringLiteral("Hebrew"), QString::fromUtf8("עברית")},
        {QStringLiteral("hi"), QStringLiteral("Hindi"), QString::fromUtf8("हिन्दी")},
        {QStringLiteral("hu"), QStringLiteral("Hungarian"), QStringLiteral("Magyar")},
        {QStringLiteral("id"), QStringLiteral("Indonesian"), QStringLiteral("Bahasa Indonesia")},
        {QStringLiteral("ja"), QStringLiteral("Japanese"), QString::fromUtf8("日本語")},
        {QStringLiteral("ko"), QStringLiteral("Korean"), QString::fromUtf8("한국어")},
        {QStringLiteral("no"), QStringLiteral("Norwegian"), QStringLiteral("Norsk")},
        {QStringLiteral("pl"), QStringLiteral("Polish"), QStringLiteral("Polski")},
        {QStringLiteral("ro"), QStringLiteral("Romanian"), QString::fromUtf8("Română")},
        {QStringLiteral("ru"), QStringLiteral("Russian"), QString::fromUtf8("Русский")},
        {QStringLiteral("sv"), QStringLiteral("Swedish"), QStringLiteral("Svenska")},
        {QStringLiteral("th"), QStringLiteral("Thai"), QString::fromUtf8("ไทย")},
        {QStringLiteral("tr"), QStringLiteral("Turkish"), QString::fromUtf8("Türkçe")},
        {QStringLiteral("uk"), QStringLiteral("Ukrainian"), QString::fromUtf8("Українська")},
        {QStringLiteral("vi"), QStringLiteral("Vietnamese"), QString::fromUtf8("Tiếng Việt")},
    };
    return catalogue;
}

QString autoDetectLabel()
{
    ensureStringsLoaded();
    return fdn::l10n::string(tableName(), QStringLiteral("dictation.languageSelection.autoDetect"));
}

bool foldedContains(const QString& text, const QString& query)
{
    return fold(text).contains(fold(query));
}

bool matchesAutoDetect(const QString& query)
{
    const QString trimmed = query.trimmed();
    return trimmed.isEmpty() || foldedContains(autoDetectLabel(), trimmed);
}

std::vector<DictationLanguageOption> search(const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return allOptions();
    const QString needle = fold(trimmed);
    std::vector<DictationLanguageOption> found;
    for (const DictationLanguageOption& entry : allOptions()) {
        if (fold(entry.name).contains(needle) || fold(entry.nativeName).contains(needle))
            found.push_back(entry);
    }
    return found;
}

std::optional<DictationLanguageOption> option(const QString& code)
{
    for (const DictationLanguageOption& entry : allOptions()) {
        if (entry.code == code)
            return entry;
    }
    return std::nullopt;
}

QStringList options(const QStringList& codes)
{
    QStringList known;
    for (const QString& code : codes) {
        if (option(code))
            known.append(code);
    }
    return known;
}

QStringList normalizeCodes(const QStringList& codes)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& code : codes) {
        const QString normalized = code.trimmed().toLower();
        if (normalized.isEmpty() || seen.contains(normalized))
            continue;
        seen.insert(normalized);
        result.append(normalized);
    }
    return result;
}

} // namespace DictationLanguageCatalog
