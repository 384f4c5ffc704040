#include "NormalizerKit/patterns.h"

#include <QtGlobal>

#include <unicode/regex.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace NormalizerKit {
namespace {

using Pair = std::pair<const char16_t*, const char16_t*>;

// Declared order matters only for the unit alternation, where equal lengths may stand in any
// order; keeping it fixed keeps the pattern the same from run to run.
constexpr Pair unitTable[] = {
    {u"¢", u"cents"},
    {u"%", u"percent"},
    {u"°C", u"degrees Celsius"},
    {u"°F", u"degrees Fahrenheit"},
    {u"kB", u"kilobytes"},
    {u"MB", u"megabytes"},
    {u"GB", u"gigabytes"},
    {u"TB", u"terabytes"},
    {u"PB", u"petabytes"},
    {u"lb", u"pounds"},
    {u"lbs", u"pounds"},
    {u"kg", u"kilograms"},
    {u"mg", u"milligrams"},
    {u"oz", u"ounces"},
    {u"kW", u"kilowatts"},
    {u"MW", u"megawatts"},
    {u"km", u"kilometers"},
    {u"cm", u"centimeters"},
    {u"mm", u"millimeters"},
    {u"μm", u"micrometers"},
    {u"mL", u"milliliters"},
    {u"mi", u"miles"},
    {u"ft", u"feet"},
    {u"m/s", u"meters per second"},
    {u"mph", u"miles per hour"},
    {u"km/h", u"kilometers per hour"},
    {u"hp", u"horsepower"},
    {u"cc", u"c c"},
    {u"rpm", u"revolutions per minute"},
    {u"hr", u"hours"},
    {u"hrs", u"hours"},
    {u"ns", u"nanoseconds"},
    {u"μs", u"microseconds"},
    {u"ms", u"milliseconds"},
    {u"sec", u"seconds"},
    {u"km²", u"square kilometers"},
    {u"km2", u"square kilometers"},
    {u"m²", u"square meters"},
    {u"m2", u"square meters"},
    {u"m³/s", u"cubic meters per second"},
    {u"mi2", u"square miles"},
    {u"sq mi", u"square miles"},
    {u"sq ft", u"square feet"},
    {u"ha", u"hectares"},
    {u"Hz", u"hertz"},
    {u"kHz", u"kilohertz"},
    {u"MHz", u"megahertz"},
    {u"GHz", u"gigahertz"},
    {u"mAh", u"milliampere hours"},
    {u"dB", u"decibels"},
    {u"GPa", u"giga-pascals"},
};

QHash<QString, QString> hashOf(std::initializer_list<Pair> pairs)
{
    QHash<QString, QString> table;
    for (const auto& [key, value] : pairs)
        table.insert(QString::fromUtf16(key), QString::fromUtf16(value));
    return table;
}

QSet<QString> setOf(std::initializer_list<const char16_t*> words)
{
    QSet<QString> set;
    for (const char16_t* word : words)
        set.insert(QString::fromUtf16(word));
    return set;
}

std::unique_ptr<icu::RegexPattern> compile(const QString& source)
{
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text(reinterpret_cast<const char16_t*>(source.utf16()), int32_t(source.size()));
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(text, 0, parseError, status));
    if (U_FAILURE(status) || !pattern)
        qFatal("NormalizerKit: pattern does not compile (%s): %s", u_errorName(status), qPrintable(source));
    return pattern;
}

} // namespace

QString monthNameDatePatternSource()
{
    return QString::fromUtf16(uR"((?:(\d{1,2})(?:st|nd|rd|th)?\s+)?\b()")
        + QStringLiteral("January|February|March|April|May|June|July|August|September|October|November|December|"
                         R"(Jan\.?|Feb\.?|Mar\.?|Apr\.?|Jun\.?|Jul\.?|Aug\.?|Sept?\.?|Oct\.?|Nov\.?|Dec\.?)")
        + QString::fromUtf16(uR"()\b(?:\.?\s+(\d{1,2})(?:st|nd|rd|th)?(?!\d))?(?:[.,\s]+(\d{2,4}\b))?)");
}

namespace {

constexpr char16_t currencySuffixes[] = u"billion|trillion|million|lakh|crore|bn|bil|st|nd|rd|th|%|¢|°C|°F|mAh|kHz|MHz|"
                                        u"GHz|kW|MW|kB|MB|GB|TB|PB|μs|ms|ns|m/s|km/h|km²|km2|km|cm|mm|μm|mL|mph|lbs|lb|"
                                        u"kg|mg|oz|hrs|hr|sec|ft|mi|ha|Hz|dB|rpm|cc|hp|s|[kKmMbBT]";

bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

QString currencyPatternSource()
{
    QList<QString> units;
    for (const auto& [key, value] : unitTable)
        units.append(QString::fromUtf16(key));
    std::stable_sort(units.begin(), units.end(),
                     [](const QString& a, const QString& b) { return a.toUcs4().size() > b.toUcs4().size(); });
    return QString::fromUtf16(u"([-−#]?)(") + QString::fromUtf16(u"US\\$|\\$|€|£|¥|Rs|ZL")
        + QString::fromUtf16(uR"()?(\d{1,3}(?:,\d{3})+|\d+)?(\.\d+)?(?:()")
        + QString::fromUtf16(currencySuffixes)
        // The range end reads like the integer part: with the three-digit form alone a
        // four-digit end split in two ("1990-1995" left "5" behind, glued to the words).
        + QString::fromUtf16(u")(?![a-zA-Z]))?(?:[-–](\\d{1,3}(?:,\\d{3})+(?:\\.\\d+)?|\\d+(?:\\.\\d+)?))?(?:\\s+(")
        + units.join(u'|') + QString::fromUtf16(uR"()\b)?)");
}

namespace {

// Literal alternatives by their first code unit, for quick "may this begin here" checks.
class AlternativesByFirstUnit
{
public:
    void add(const QString& alternative) { m_lists[alternative[0].unicode() & 0x7f].append(alternative); }
    // The alternatives that begin with `first`, in the order they were added.
    const QList<QString>& candidates(QChar first) const
    {
        static const QList<QString> none;
        return first.unicode() < 0x80 ? m_lists[first.unicode()] : none;
    }

private:
    std::array<QList<QString>, 128> m_lists;
};

bool beginsWithAny(const AlternativesByFirstUnit& table, QStringView rest, bool letterMayFollow)
{
    for (const QString& alternative : table.candidates(rest[0])) {
        if (!rest.startsWith(alternative))
            continue;
        if (letterMayFollow || rest.size() == alternative.size() || !isAsciiLetter(rest[alternative.size()]))
            return true;
    }
    return false;
}

bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

} // namespace

bool currencyMatchMayStartAt(const QString& text, qsizetype i)
{
    static const AlternativesByFirstUnit suffixes = [] {
        AlternativesByFirstUnit table;
        for (const QString& alternative : QString::fromUtf16(currencySuffixes).split(u'|')) {
            if (alternative.startsWith(u'[')) {
                for (QChar letter : QStringView(alternative).mid(1, alternative.size() - 2))
                    table.add(QString(letter));
            } else if (isAsciiLetter(alternative[0])) {
                table.add(alternative);
            }
        }
        return table;
    }();
    static const AlternativesByFirstUnit units = [] {
        AlternativesByFirstUnit table;
        for (const auto& [key, value] : unitTable) {
            if (key[0] < 0x80)
                table.add(QString::fromUtf16(key));
        }
        return table;
    }();

    const QChar c = text[i];
    if (c == u'U' || c == u'R' || c == u'Z')
        return true;
    // Other letters can only begin a suffix, which must not be followed by another letter.
    if (isAsciiLetter(c))
        return beginsWithAny(suffixes, QStringView(text).mid(i), false);
    // After ASCII spaces only a unit word can follow.
    if (isAsciiSpace(c)) {
        qsizetype next = i + 1;
        while (next < text.size() && isAsciiSpace(text[next]))
            ++next;
        if (next == text.size())
            return false;
        const QChar first = text[next];
        // Other white space continues the run; "%" and non-ASCII units may follow.
        if (first.unicode() >= 0x80 || first.isSpace() || first == u'%')
            return true;
        if (!isAsciiLetter(first))
            return false;
        return beginsWithAny(units, QStringView(text).mid(next), true);
    }
    if (c.isLetter() && !c.isSurrogate() && c != u'μ')
        return false;
    // Signs, currency symbols, digits, "." and range dashes, suffix symbols and other spaces;
    // other punctuation starts nothing.
    if (c.isDigit() || c.isSpace() || c.isSurrogate())
        return true;
    return QStringView(u"-−#$€£¥.–%¢°μ").contains(c);
}

const icu::RegexPattern& emailPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"(\b[A-Za-z0-9][A-Za-z0-9._%+\-]*@[A-Za-z0-9][A-Za-z0-9.\-]*\.[A-Za-z]{2,}\b)"));
    return *pattern;
}

const icu::RegexPattern& phoneNumberPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"((?:\+?(1)\s*[-\s.]?)?\(?\b(\d{3})\)?[\s.\-]?(\d{3})[\s.\-](\d{4})\b)"));
    return *pattern;
}

const icu::RegexPattern& referenceNumberPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"(\b(ISBN|No\.?|[Nn]umber)\s*(\d(?:[\d\s\-]*\d)?)(?!,\d)\b)"));
    return *pattern;
}

const icu::RegexPattern& monthNameDatePattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(monthNameDatePatternSource());
    return *pattern;
}

const icu::RegexPattern& yearFirstDatePattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"(\b(\d{4})[/\-](\d{1,2})(?:[/\-](\d{1,2}))?(?=\D|$))"));
    return *pattern;
}

const icu::RegexPattern& yearLastDatePattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"(\b(\d{1,2})[/\-](\d{1,2})(?:[/\-](\d{2,4}))?(?=\D|$))"));
    return *pattern;
}

const icu::RegexPattern& timePattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"(\b(\d{1,2}):([0-5]\d)(?::([0-5]\d))?(\.\d+)?(?:\s*([APap][Mm]\.?))?)"));
    return *pattern;
}

const icu::RegexPattern& hourMeridiemPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"(\b(\d{1,2})\s*([APap][Mm]\.?)\b)"));
    return *pattern;
}

const icu::RegexPattern& feetInchesPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"re(\b(\d{1,2})'\s*(\d{1,2})")re"));
    return *pattern;
}

const icu::RegexPattern& letterHyphenNumberPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"(\b([A-Za-z][A-Za-z0-9.]*)-(\d+(?:\.\d+)?)\b)"));
    return *pattern;
}

const icu::RegexPattern& romanNumeralPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"(\b(M{0,3}(?:CM|CD|D?C{0,3})(?:XC|XL|L?X{0,3})(?:IX|IV|V?I{0,3}))\b)"));
    return *pattern;
}

const icu::RegexPattern& hashtagPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(
        QString::fromUtf16(uR"((?<!\w)#(?!\d)([A-Za-z_][A-Za-z0-9_-]*))"));
    return *pattern;
}

const icu::RegexPattern& currencyPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = compile(currencyPatternSource());
    return *pattern;
}

QString RegexMatch::group(int n) const
{
    const qsizetype start = groupStart(n);
    if (start < 0)
        return QString();
    return m_text.mid(start, m_bounds[2 * n + 1] - start);
}

qsizetype RegexMatch::groupStart(int n) const
{
    if (n < 0 || n > m_groups)
        return -1;
    return m_bounds[2 * n];
}

qint64 searchStepBudget(qsizetype textLength)
{
    // Measured over 100 KB texts: the number pattern takes up to about 125 steps per code unit
    // (70 on prose), the others under 30. The e-mail pattern, retried from every boundary of a
    // long dotted run before an "@", grows with the square of the run; the budget cuts it off
    // after about a tenth of a second on 60 KB.
    return qint64(1'000'000) + qint64(textLength) * 250;
}

namespace {

bool isRegexSpace(QChar c)
{
    // ICU's \s without U+000B and U+0085: skipping needs only characters \s surely matches.
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
    }
}

} // namespace

void forEachMatch(const icu::RegexPattern& pattern, const QString& text,
                  const std::function<void(const RegexMatch&)>& onMatch)
{
    forEachMatch(pattern, text, SearchOptions{searchStepBudget(text.size()), false, {}}, onMatch);
}

void forEachMatch(const icu::RegexPattern& pattern, const QString& text, const SearchOptions& options,
                  const std::function<void(const RegexMatch&)>& onMatch)
{
    if (text.size() > std::numeric_limits<int32_t>::max())
        return;
    // Aliases the text's storage; the matcher only reads it.
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return;
    // ICU calls back every 10,000 steps; counting here keeps the budget across restarted
    // searches, which ICU's own time limit would reset.
    struct Budget
    {
        qint64 ticksLeft;
    } budget{std::max<qint64>(options.stepBudget / 10'000, 1)};
    URegexMatchCallback* countDown = [](const void* context, int32_t) -> UBool {
        auto* left = static_cast<Budget*>(const_cast<void*>(context));
        return --left->ticksLeft > 0;
    };
    matcher->setMatchCallback(countDown, &budget, status);

    const auto isSpace = [&text](qsizetype i) { return isRegexSpace(text[i]); };
    const auto nextCodePoint = [&text](qsizetype i) {
        return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? i + 2 : i + 1;
    };
    const int groups = std::min(matcher->groupCount(), RegexMatch::maxGroups);
    RegexMatch::Bounds bounds{};
    // Without a way to rule positions out, ICU's own walk is used; with one, the walk is
    // repeated here (a match's end, or the next code point after an empty match) and the
    // engine only runs where a match may be non-empty.
    const bool ownWalk = bool(options.mayStartAt) || options.skipInsideSpaceRuns;
    qsizetype from = 0;
    while (true) {
        if (ownWalk) {
            while (from < text.size() && options.mayStartAt && !options.mayStartAt(text, from)) {
                if (options.skipInsideSpaceRuns && isSpace(from)) {
                    while (from < text.size() && isSpace(from))
                        ++from;
                } else {
                    from = nextCodePoint(from);
                }
            }
            if (from > text.size())
                return;
        }
        status = U_ZERO_ERROR;
        const bool found = ownWalk ? matcher->find(from, status) : matcher->find(status);
        if (!found || U_FAILURE(status))
            return;
        for (int g = 0; g <= groups; ++g) {
            bounds[2 * g] = matcher->start(g, status);
            bounds[2 * g + 1] = matcher->end(g, status);
        }
        if (U_FAILURE(status))
            return;
        onMatch(RegexMatch(text, bounds, groups));

        const qsizetype start = bounds[0];
        const qsizetype end = bounds[1];
        if (end > start) {
            from = end;
        } else if (start >= text.size()) {
            return;
        } else if (options.skipInsideSpaceRuns && isSpace(start)) {
            from = start + 1;
            while (from < text.size() && isSpace(from))
                ++from;
        } else {
            from = nextCodePoint(start);
        }
    }
}

const QHash<QString, QString>& currencyNames()
{
    static const QHash<QString, QString> table = hashOf({
        {u"$", u"dollars"},
        {u"€", u"euros"},
        {u"£", u"pounds"},
        {u"¥", u"yen"},
        {u"US$", u"US dollars"},
        {u"HK$", u"Hong Kong dollars"},
        {u"NT$", u"New Taiwan dollars"},
        {u"NZ$", u"New Zealand dollars"},
        {u"S$", u"Singapore dollars"},
        {u"A$", u"Australian dollars"},
        {u"R$", u"Brazilian reals"},
        {u"EC$", u"Eastern Caribbean dollars"},
        {u"EUR", u"euros"},
        {u"USD", u"US dollars"},
        {u"GBP", u"British pounds"},
        {u"JPY", u"Japanese yen"},
        {u"CAD", u"Canadian dollars"},
        {u"AUD", u"Australian dollars"},
        {u"CHF", u"Swiss francs"},
        {u"NOK", u"Norwegian kroner"},
        {u"SEK", u"Swedish kronor"},
        {u"DKK", u"Danish kroner"},
        {u"RUB", u"Russian rubles"},
        {u"INR", u"Indian rupees"},
        {u"HKD", u"Hong Kong dollars"},
        {u"NTD", u"New Taiwan dollars"},
        {u"ZAR", u"South African rand"},
        {u"ILS", u"Israeli new shekels"},
        {u"HUF", u"Hungarian forints"},
        {u"PLN", u"Polish zlotys"},
        {u"IDR", u"Indonesian rupiahs"},
        {u"SAR", u"Saudi riyals"},
        {u"PHP", u"Philippine pesos"},
        {u"Rs", u"rupees"},
        {u"ZL", u"zlotys"},
        {u"DM", u"German marks"},
    });
    return table;
}

const QHash<QString, QString>& magnitudeWords()
{
    static const QHash<QString, QString> table = hashOf({
        {u"k", u"thousand"},
        {u"K", u"thousand"},
        {u"m", u"million"},
        {u"M", u"million"},
        {u"b", u"billion"},
        {u"B", u"billion"},
        {u"bn", u"billion"},
        {u"bil", u"billion"},
        {u"million", u"million"},
        {u"billion", u"billion"},
        {u"trillion", u"trillion"},
        {u"lakh", u"lakh"},
        {u"crore", u"crore"},
        {u"cr", u"crore"},
    });
    return table;
}

const QSet<QString>& magnitudeLetters()
{
    static const QSet<QString> set = setOf({u"k", u"K", u"m", u"M", u"b", u"B"});
    return set;
}

const QHash<QString, QString>& unitNames()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> built;
        for (const auto& [key, value] : unitTable)
            built.insert(QString::fromUtf16(key), QString::fromUtf16(value));
        return built;
    }();
    return table;
}

const QHash<QString, QString>& monthNames()
{
    static const QHash<QString, QString> table = hashOf({
        {u"Jan", u"January"},    {u"Feb", u"February"},  {u"Mar", u"March"},   {u"Apr", u"April"},
        {u"May", u"May"},        {u"Jun", u"June"},      {u"Jul", u"July"},    {u"Aug", u"August"},
        {u"Sept", u"September"}, {u"Sep", u"September"}, {u"Oct", u"October"}, {u"Nov", u"November"},
        {u"Dec", u"December"},   {u"1", u"January"},     {u"2", u"February"},  {u"3", u"March"},
        {u"4", u"April"},        {u"5", u"May"},         {u"6", u"June"},      {u"7", u"July"},
        {u"8", u"August"},       {u"9", u"September"},   {u"10", u"October"},  {u"11", u"November"},
        {u"12", u"December"},
    });
    return table;
}

const QSet<QString>& romanNumeralExceptions()
{
    static const QSet<QString> set = setOf({u"CD", u"DC", u"MV", u"MD", u"MC", u"CV", u"MCM"});
    return set;
}

const QSet<QString>& numberedDivisionWords()
{
    static const QSet<QString> set = setOf(
        {u"chapter", u"part",    u"volume", u"vol",  u"act",    u"scene", u"book",     u"article", u"phase",
         u"stage",   u"round",   u"level",  u"tier", u"figure", u"table", u"appendix", u"episode", u"season",
         u"series",  u"mission", u"war",    u"bowl", u"cup",    u"game",  u"race",     u"formula"});
    return set;
}

const QSet<QString>& numberedTitleWords()
{
    static const QSet<QString> set = setOf(
        {u"section",   u"version", u"model",       u"class",    u"type",         u"man",       u"woman",
         u"max",       u"rambo",   u"saw",         u"furious",  u"rocky",        u"godfather", u"terminator",
         u"halloween", u"jaws",    u"predator",    u"shrek",    u"ghostbusters", u"robocop",   u"highlander",
         u"creed",     u"trek",    u"destination", u"omen",     u"exorcist",     u"matrix",    u"cars",
         u"apple",     u"fantasy", u"auto",        u"gta",      u"civilization", u"evil",      u"eva",
         u"fighter",   u"empires", u"master",      u"cartier",  u"diablo",       u"fallout",   u"warcraft",
         u"starcraft", u"ultima",  u"wizardry",    u"quest",    u"kombat",       u"turismo",   u"hearts",
         u"magic",     u"heroes",  u"commander",   u"suikoden", u"myst",         u"gothic",    u"witcher",
         u"persona",   u"tekken",  u"gear",        u"souls",    u"wolfenstein",  u"bioshock"});
    return set;
}

const QSet<QString>& regnalNameWords()
{
    static const QSet<QString> set = setOf(
        {u"king",      u"queen",      u"pope",     u"emperor",   u"empress",   u"tsar",     u"tsarina",   u"czar",
         u"kaiser",    u"sultan",     u"shah",     u"pharaoh",   u"prince",    u"princess", u"duke",      u"duchess",
         u"archduke",  u"count",      u"countess", u"adrian",    u"agapetus",  u"albert",   u"alexander", u"afonso",
         u"alfonso",   u"anastasius", u"anne",     u"augustus",  u"benedict",  u"boniface", u"callixtus", u"catherine",
         u"charles",   u"christian",  u"claudius", u"clement",   u"conrad",    u"damasus",  u"denis",     u"dinis",
         u"duarte",    u"edgar",      u"edmund",   u"edward",    u"elizabeth", u"emmanuel", u"enrique",   u"eugene",
         u"ferdinand", u"felix",      u"francis",  u"frederick", u"george",    u"gregory",  u"gustav",    u"harold",
         u"henry",     u"honorius",   u"hugh",     u"innocent",  u"isabel",    u"isabella", u"ivan",      u"james",
         u"jaime",     u"juan",       u"joão",     u"jarvan",    u"john",      u"johan",    u"joseph",    u"karl",
         u"leo",       u"leopold",    u"louis",    u"magnus",    u"manuel",    u"martin",   u"mary",      u"maximilian",
         u"napoleon",  u"nicholas",   u"otto",     u"oscar",     u"paul",      u"pedro",    u"peter",     u"philip",
         u"pius",      u"ptolemy",    u"ramesses", u"richard",   u"robert",    u"rudolf",   u"sancho",    u"sebastian",
         u"sergius",   u"sigismund",  u"sixtus",   u"stephen",   u"urban",     u"umberto",  u"victor",    u"william"});
    return set;
}

} // namespace NormalizerKit
