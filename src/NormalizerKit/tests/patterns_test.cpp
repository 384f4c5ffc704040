#include "NormalizerKit/patterns.h"

#include <gtest/gtest.h>

namespace NormalizerKit {
namespace {

QStringList matches(const icu::RegexPattern& pattern, const char* utf8, int group = 0)
{
    const QString text = QString::fromUtf8(utf8);
    QStringList found;
    forEachMatch(pattern, text, [&](const RegexMatch& match) {
        if (match.length() > 0)
            found.append(match.group(group));
    });
    return found;
}

TEST(Patterns, AsWritten)
{
    // The longest unit key wins, a suffix followed by a letter is not taken.
    EXPECT_EQ(matches(currencyPattern(), "60 km/h", 7), QStringList{u"km/h"_qs});
    EXPECT_EQ(matches(currencyPattern(), "10kgs", 5).value(0), QString());
    EXPECT_EQ(matches(referenceNumberPattern(), "No. 1,000"), QStringList());
    EXPECT_EQ(matches(hashtagPattern(), "#1 a#b"), QStringList());
    EXPECT_EQ(matches(yearLastDatePattern(), "1/2/20255"), QStringList{u"1/2"_qs});
    EXPECT_EQ(matches(referenceNumberPattern(), "isbn 12"), QStringList());
    EXPECT_EQ(matches(romanNumeralPattern(), "iv XIV"), QStringList{u"XIV"_qs});
    // The dot before a space leaves no word boundary, so it goes with the day.
    EXPECT_EQ(matches(monthNameDatePattern(), "on 5th Sept. 11, 2024", 2), QStringList{u"Sept"_qs});
}

TEST(Patterns, UnitAlternationIsLongestFirst)
{
    const QString source = currencyPatternSource();
    const qsizetype units = source.lastIndexOf(u"(?:\\s+(");
    ASSERT_GE(units, 0);
    const QStringList keys = source.mid(units + 7, source.size() - units - 7 - 5).split(u'|');
    EXPECT_EQ(keys.front().toStdString(), "sq mi");
    EXPECT_EQ(keys.size(), unitNames().size());
    for (qsizetype i = 1; i < keys.size(); ++i)
        EXPECT_GE(keys[i - 1].toUcs4().size(), keys[i].toUcs4().size()) << keys[i].toStdString();
}

TEST(Patterns, ASearchPastItsBudgetKeepsWhatItFound)
{
    // From every dot the address pattern scans to the end of the run: quadratic in its length.
    QString text = u"j@x.io "_qs;
    for (int i = 0; i < 1'000; ++i)
        text += u"a.";
    text += u"a@ k@y.io";

    QStringList found;
    const auto collect = [&found](const RegexMatch& match) { found.append(match.text()); };
    forEachMatch(emailPattern(), text, SearchOptions{100'000, false, {}}, collect);
    EXPECT_EQ(found, QStringList{u"j@x.io"_qs});

    found.clear();
    forEachMatch(emailPattern(), text, collect);
    EXPECT_EQ(found, (QStringList{u"j@x.io"_qs, u"k@y.io"_qs}));
}

// The number pass runs the engine only where a non-empty match can begin and skips inside
// runs of spaces; the non-empty matches must be exactly those of the plain left-to-right walk.
TEST(Patterns, NumberSearchShortcutsFindTheSameMatches)
{
    const auto nonEmpty = [](const QString& text, const SearchOptions& options) {
        QList<std::pair<qsizetype, qsizetype>> found;
        forEachMatch(currencyPattern(), text, options, [&found](const RegexMatch& match) {
            if (match.length() > 0)
                found.append({match.location(), match.length()});
        });
        return found;
    };
    const QStringList pieces = {
        u"5"_qs,   u"12"_qs,  u"1,000"_qs,  u".5"_qs, u"-"_qs,      u"−"_qs,  u"–"_qs,  u"#"_qs,     u"$"_qs,
        u"US$"_qs, u"€"_qs,   u"£"_qs,      u"¥"_qs,  u"Rs"_qs,     u"ZL"_qs, u"U"_qs,  u"R"_qs,     u" "_qs,
        u"  "_qs,  u"\t"_qs,  u"\n"_qs,     u"kg"_qs, u"km/h"_qs,   u"s"_qs,  u"st"_qs, u"th"_qs,    u"M"_qs,
        u"k"_qs,   u"bn"_qs,  u"%"_qs,      u"¢"_qs,  u"°C"_qs,     u"μs"_qs, u"m²"_qs, u"sq ft"_qs, u"mi"_qs,
        u"ha"_qs,  u"has"_qs, u"this"_qs,   u"a"_qs,  u"x"_qs,      u","_qs,  u"."_qs,  u"("_qs,     u"é"_qs,
        u"٣"_qs,   u"😀"_qs,   u"\u00a0"_qs, u"\v"_qs, u"\u0085"_qs,
    };
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = 1 + int(next() % 12);
        for (int i = 0; i < length; ++i)
            text += pieces[qsizetype(next() % pieces.size())];
        SCOPED_TRACE(text.toStdString());
        const qint64 budget = searchStepBudget(text.size());
        ASSERT_EQ(nonEmpty(text, SearchOptions{budget, true, currencyMatchMayStartAt}),
                  nonEmpty(text, SearchOptions{budget, false, {}}));
    }
}

} // namespace
} // namespace NormalizerKit
