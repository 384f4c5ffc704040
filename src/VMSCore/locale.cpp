#include "VMSCore/locale.h"
#include "VMSCore/locale_display_names.h"

#include <QHash>
#include <QSet>
#include <QVector>

#include <unicode/locdspnm.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <memory>

namespace vms {
namespace {

icu::Locale icuLocale(const QString& identifier)
{
    return icu::Locale::createCanonical(identifier.toUtf8().constData());
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

enum class NameKind { language, region };

// Nothing when ICU has no name of its own (no code echoed back).
std::optional<QString> icuDisplayName(const QString& displayLocale, NameKind kind, const QString& code)
{
    if (code.isEmpty())
        return std::nullopt;
    UDisplayContext contexts[] = {UDISPCTX_NO_SUBSTITUTE};
    std::unique_ptr<icu::LocaleDisplayNames> names(
        icu::LocaleDisplayNames::createInstance(icuLocale(displayLocale), contexts, 1));
    if (!names)
        return std::nullopt;
    icu::UnicodeString result;
    const QByteArray utf8 = code.toUtf8();
    if (kind == NameKind::language)
        names->languageDisplayName(utf8.constData(), result);
    else
        names->regionDisplayName(utf8.constData(), result);
    if (result.isBogus() || result.isEmpty())
        return std::nullopt;
    return fromIcu(result);
}

struct RegionRow
{
    const char16_t* language;
    const char16_t* us;
    const char16_t* gb;
    const char16_t* cn;
    const char16_t* za;
};

const QHash<QString, QHash<QString, QString>>& regionOverrides()
{
    static const QHash<QString, QHash<QString, QString>> table = [] {
        static constexpr RegionRow rows[] = {
            {u"en", u"US", u"UK", u"China", u"SA"},
            {u"ar", u"أمريكا", u"إنجلترا", u"الصين", u"جنوب أفريقيا"},
            {u"bn", u"ইউএসএ", u"ইংল্যান্ড", u"চীন", u"দ.আফ্রিকা"},
            {u"bg", u"САЩ", u"Англия", u"Китай", u"ЮАР"},
            {u"ca", u"EUA", u"RU", u"Xina", u"Sud-àfrica"},
            {u"zh", u"美国", u"英国", u"中国", u"南非"},
            {u"hr", u"SAD", u"Engleska", u"Kina", u"JAR"},
            {u"cs", u"USA", u"Anglie", u"Čína", u"JAR"},
            {u"da", u"USA", u"UK", u"Kina", u"SA"},
            {u"nl", u"VS", u"VK", u"China", u"Z-A"},
            {u"et", u"USA", u"Inglismaa", u"Hiina", u"LAV"},
            {u"fi", u"USA", u"Englanti", u"Kiina", u"Etelä-Afrikka"},
            {u"fr", u"les US", u"Angleterre", u"Chine", u"Af. Sud"},
            {u"ka", u"აშშ", u"ინგლისი", u"ჩინეთი", u"სამხრეთ აფრიკა"},
            {u"de", u"USA", u"UK", u"China", u"Südafrika"},
            {u"el", u"ΗΠΑ", u"ΗΒ", u"Κίνα", u"Ν. Αφρική"},
            {u"he", u"ארה״ב", u"אנגליה", u"סין", u"דרום אפריקה"},
            {u"hi", u"अमेरिका", u"इंग्लैंड", u"चीन", u"दक्षिण अफ्रीका"},
            {u"hu", u"USA", u"UK", u"Kína", u"Dél-Afrika"},
            {u"id", u"AS", u"Inggris", u"Tiongkok", u"Afrika Selatan"},
            {u"it", u"USA", u"UK", u"Cina", u"Sudafrica"},
            {u"ja", u"米国", u"イギリス", u"中国", u"南ア"},
            {u"ko", u"미국", u"영국", u"중국", u"남아공"},
            {u"lt", u"JAV", u"Anglija", u"Kinija", u"PAR"},
            {u"ms", u"AS", u"UK", u"China", u"Afrika S."},
            {u"nb", u"USA", u"UK", u"Kina", u"S-Afrika"},
            {u"pl", u"USA", u"Anglia", u"Chiny", u"RPA"},
            {u"pt", u"EUA", u"UK", u"China", u"Áf. Sul"},
            {u"ro", u"SUA", u"Anglia", u"China", u"Africa de S."},
            {u"ru", u"США", u"Англия", u"Китай", u"ЮАР"},
            {u"sk", u"USA", u"Anglicko", u"Čína", u"JAR"},
            {u"sl", u"ZDA", u"Anglija", u"Kitajska", u"JAR"},
            {u"es", u"EE. UU.", u"UK", u"China", u"Sudáfrica"},
            {u"sv", u"USA", u"UK", u"Kina", u"SA"},
            {u"th", u"สหรัฐฯ", u"อังกฤษ", u"จีน", u"แอฟริกาใต้"},
            {u"tr", u"ABD", u"İngiltere", u"Çin", u"G. Afrika"},
            {u"uk", u"США", u"Англія", u"Китай", u"ПАР"},
            {u"ur", u"امریکہ", u"انگلینڈ", u"چین", u"جنوبی افریقہ"},
            {u"vi", u"Mỹ", u"Anh", u"Trung Quốc", u"Nam Phi"},
        };
        QHash<QString, QHash<QString, QString>> built;
        for (const auto& row : rows) {
            const QString language = QString::fromUtf16(row.language);
            built[QStringLiteral("us")].insert(language, QString::fromUtf16(row.us));
            built[QStringLiteral("gb")].insert(language, QString::fromUtf16(row.gb));
            built[QStringLiteral("cn")].insert(language, QString::fromUtf16(row.cn));
            built[QStringLiteral("za")].insert(language, QString::fromUtf16(row.za));
        }
        return built;
    }();
    return table;
}

// Display language code `displayLanguage`, display locale `displayLocale` (nothing: English).
QString regionName(const Locale& locale, const QString& displayLanguage, const std::optional<Locale>& displayLocale)
{
    const QString region = locale.regionCode().isEmpty() ? locale.identifier() : locale.regionCode();
    if (const auto name = regionNameOverride(region, displayLanguage))
        return *name;
    const Locale& display = displayLocale ? *displayLocale : englishReferenceLocale();
    if (const auto name = icuDisplayName(display.identifier(), NameKind::region, region))
        return capitalized(*name);
    if (displayLocale)
        return regionName(locale, QStringLiteral("en"), std::nullopt);
    return region.toUpper();
}

QString localeLanguageName(const Locale& locale, const std::optional<Locale>& displayLocale)
{
    const Locale& display = displayLocale ? *displayLocale : englishReferenceLocale();
    if (const auto name = icuDisplayName(display.identifier(), NameKind::language, locale.languageCode()))
        return capitalized(*name);
    if (displayLocale)
        return localeLanguageName(locale, std::nullopt);
    return locale.regionCode().isEmpty() ? locale.identifier().toUpper() : locale.regionCode().toUpper();
}

QString languageValueName(const Language& language, const std::optional<Locale>& displayLocale)
{
    const QString code = languageCode(language);
    const Locale& display = displayLocale ? *displayLocale : englishReferenceLocale();
    if (const auto name = icuDisplayName(display.identifier(), NameKind::language, code))
        return capitalized(*name);
    if (displayLocale)
        return languageValueName(language, std::nullopt);
    return language.regionCode().isEmpty() ? code.toUpper() : language.regionCode().toUpper();
}

} // namespace

std::optional<QString> languageNameIn(const QString& displayLocale, const QString& languageCode)
{
    return icuDisplayName(displayLocale, NameKind::language, languageCode);
}

std::optional<QString> regionNameIn(const QString& displayLocale, const QString& regionCode)
{
    return icuDisplayName(displayLocale, NameKind::region, regionCode);
}

Language::Language(const QString& identifier) : m_identifier(canonicalLocaleIdentifier(identifier)) {}

QString Language::languageCode() const
{
    return QString::fromUtf8(icuLocale(m_identifier).getLanguage());
}

QString Language::regionCode() const
{
    return QString::fromUtf8(icuLocale(m_identifier).getCountry());
}

QString Language::minimalIdentifier() const
{
    icu::Locale locale = icuLocale(m_identifier);
    UErrorCode status = U_ZERO_ERROR;
    locale.minimizeSubtags(status);
    if (U_FAILURE(status))
        return m_identifier;
    return QString::fromUtf8(locale.getName());
}

QString Language::displayName() const
{
    return languageValueName(*this, std::nullopt);
}

QString Language::nativeDisplayName() const
{
    return languageValueName(*this, Locale(vms::languageCode(*this)));
}

QString Language::displayName(const Locale& displayLocale) const
{
    return languageValueName(*this, displayLocale);
}

QString Language::displayName(const Language& inLanguage) const
{
    return languageValueName(*this, Locale(vms::languageCode(inLanguage)));
}

QString Locale::languageCode() const
{
    return QString::fromUtf8(icuLocale(m_identifier).getLanguage());
}

QString Locale::regionCode() const
{
    return QString::fromUtf8(icuLocale(m_identifier).getCountry());
}

Language Locale::language() const
{
    const icu::Locale locale = icuLocale(m_identifier);
    QString identifier = QString::fromUtf8(locale.getLanguage());
    for (const char* part : {locale.getScript(), locale.getCountry()}) {
        if (part && *part)
            identifier += QLatin1Char('_') + QString::fromUtf8(part);
    }
    return Language(identifier);
}

QString Locale::bcp47Identifier() const
{
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_toLanguageTag(icuLocale(m_identifier).getName(), buffer, sizeof buffer, false, &status);
    if (U_FAILURE(status) || length <= 0)
        return m_identifier;
    return QString::fromUtf8(buffer, length);
}

QString Locale::cldrIdentifier() const
{
    return canonicalLocaleIdentifier(m_identifier);
}

QString Locale::regionCodeOrLanguageCode() const
{
    const QString region = regionCode();
    return region.isEmpty() ? vms::languageCode(language()) : region.toUpper();
}

QString Locale::languageDisplayName() const
{
    return localeLanguageName(*this, std::nullopt);
}

QString Locale::nativeLanguageDisplayName() const
{
    return localeLanguageName(*this, *this);
}

QString Locale::languageDisplayName(const Locale& displayLocale) const
{
    return localeLanguageName(*this, displayLocale);
}

QString Locale::regionDisplayName() const
{
    return regionName(*this, QStringLiteral("en"), std::nullopt);
}

QString Locale::nativeRegionDisplayName() const
{
    return regionName(*this, vms::languageCode(language()), *this);
}

QString Locale::regionDisplayName(const Locale& displayLocale) const
{
    return regionName(*this, vms::languageCode(displayLocale.language()), displayLocale);
}

std::optional<QString> Locale::flagEmoji() const
{
    const QString region = regionCode().toUpper();
    if (region.isEmpty())
        return std::nullopt;
    bool iso = false;
    for (const char* const* codes = uloc_getISOCountries(); *codes; ++codes) {
        if (region == QLatin1String(*codes)) {
            iso = true;
            break;
        }
    }
    if (!iso)
        return std::nullopt;
    QString flag;
    for (const QChar c : region) {
        const char32_t scalar = char32_t(c.unicode()) + 127397;
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            continue;
        flag += QString::fromUcs4(&scalar, 1);
    }
    const char32_t russia[] = {0x1F1F7, 0x1F1FA};
    if (flag == QString::fromUcs4(russia, 2))
        return std::nullopt;
    return flag;
}

size_t qHash(const Locale& locale, size_t seed)
{
    return qHash(locale.identifier(), seed);
}

size_t qHash(const Language& language, size_t seed)
{
    return qHash(language.identifier(), seed);
}

QString languageCode(const Language& language)
{
    // A code counts only when it reads back as itself: ICU reads the language of some malformed
    // tags as text that names none ("x-zh_CN" gives "x-zh").
    const auto readsBack = [](const QString& code) { return !code.isEmpty() && Language(code).languageCode() == code; };
    const QString code = language.languageCode();
    if (readsBack(code))
        return code;
    const QString minimal = language.minimalIdentifier();
    if (readsBack(Language(minimal).languageCode()))
        return minimal.left(2);
    // ICU knows no likely language for it ("_CP"): the undetermined language's code, so that the
    // result is itself a language code and reads back as the same language.
    return language.identifier().isEmpty() ? QString() : languageCode(Language());
}

QString canonicalLocaleIdentifier(const QString& identifier)
{
    return QString::fromUtf8(icuLocale(identifier).getName());
}

bool isAvailableLocaleIdentifier(const QString& canonicalIdentifier)
{
    static const QSet<QString> available = [] {
        QSet<QString> identifiers;
        const int32_t count = uloc_countAvailable();
        identifiers.reserve(count);
        for (int32_t i = 0; i < count; ++i)
            identifiers.insert(QString::fromUtf8(uloc_getAvailable(i)));
        return identifiers;
    }();
    return available.contains(canonicalIdentifier);
}

const Locale& englishReferenceLocale()
{
    static const Locale locale(QStringLiteral("en_US_POSIX"));
    return locale;
}

std::optional<QString> regionNameOverride(const QString& regionCode, const QString& languageCode)
{
    const auto& table = regionOverrides();
    const auto region = table.constFind(regionCode.toLower());
    if (region == table.constEnd())
        return std::nullopt;
    const auto name = region->constFind(languageCode);
    if (name == region->constEnd())
        return std::nullopt;
    return *name;
}

QString capitalized(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    QString result;
    result.reserve(text.size());
    bool startOfWord = true;
    for (const uint point : points) {
        const char32_t mapped = char32_t(startOfWord ? u_totitle(UChar32(point)) : u_tolower(UChar32(point)));
        result += QString::fromUcs4(&mapped, 1);
        startOfWord = u_isUWhiteSpace(UChar32(point));
    }
    return result;
}

} // namespace vms
