#include "DictationFlow/dictionary_csv_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace DictationFlow;
using Row = DictionaryCSVParser::Row;

namespace {

std::string show(const QList<Row>& rows)
{
    std::string out;
    for (const Row& row : rows) {
        out += "[" + row.word.toStdString();
        if (row.replacement)
            out += " => " + row.replacement->toStdString();
        out += "]";
    }
    return out;
}

Row row(const char* word)
{
    return Row{QString::fromUtf8(word), std::nullopt};
}

Row row(const char* word, const char* replacement)
{
    return Row{QString::fromUtf8(word), QString::fromUtf8(replacement)};
}

struct ParseCase
{
    const char* name;
    QString text;
    QList<Row> rows;
};

TEST(DictionaryCSVParserTest, ParsesEachCaseToItsRows)
{
    const QString bom(QChar(0xFEFF));
    const std::vector<ParseCase> cases = {
        {"empty", QString(), {}},
        {"only a byte-order mark", bom, {}},
        {"word, replacement and blanks around",
         QString::fromUtf8(" \tk8s ,\t Kuber netes \n"),
         {row("k8s", "Kuber netes")}},
        {"leading byte-order mark ignored", bom + QStringLiteral("a,b\nc,d"), {row("a", "b"), row("c", "d")}},
        {"byte-order mark elsewhere is text",
         QStringLiteral("a,b\n") + bom + QStringLiteral("c,d"),
         {row("a", "b"), Row{bom + QStringLiteral("c"), QStringLiteral("d")}}},
        {"CR LF", QStringLiteral("a,b\r\nc,d\r\n"), {row("a", "b"), row("c", "d")}},
        {"lone CR", QStringLiteral("a,b\rc,d\r"), {row("a", "b"), row("c", "d")}},
        {"CR inside quotes becomes LF", QStringLiteral("\"x\r\ny\",z"), {row("x\ny", "z")}},
        {"further columns ignored", QStringLiteral("a,b,c,d"), {row("a", "b")}},
        {"blank first column drops the row", QStringLiteral("x,1\n,b\n  ,c\ny,2"), {row("x", "1"), row("y", "2")}},
        {"trailing comma or blank replacement", QStringLiteral("x,1\na,\nb, \t"), {row("x", "1"), row("a"), row("b")}},
        {"header line is data",
         QStringLiteral("word,replacement\nk8s,Kubernetes"),
         {row("word", "replacement"), row("k8s", "Kubernetes")}},
        {"quoted comma and doubled quote", QStringLiteral("\"a,b\",\"say \"\"hi\"\"\""), {row("a,b", "say \"hi\"")}},
        {"quote inside an unquoted field", QStringLiteral("ab\"c,d\"e,f"), {row("abc,de", "f")}},
        {"quoted word over two lines", QStringLiteral("\"two\nlines\",r"), {row("two\nlines", "r")}},
        {"lines without a comma join the next line",
         QStringLiteral("one\ntwo\nthree,r"),
         {row("one"), row("two\nthree", "r")}},
        {"blank line before a data line", QStringLiteral("a,b\n\nc,d\n\n"), {row("a", "b"), row("\nc", "d")}},
        {"lone word at the end", QStringLiteral("a,b\nlast"), {row("a", "b"), row("last")}},
        {"blank line above a line starting with a comma", QStringLiteral("\n,x"), {row("\n", "x")}},
        {"unclosed quote takes the rest",
         QStringLiteral("a,b\n\"open,c\nd,e\nf"),
         {row("a", "b"), row("open,c\nd,e\nf")}},
        {"NUL is ordinary text",
         QStringLiteral("a") + QChar(0) + QStringLiteral("b,c"),
         {Row{QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("c")}}},
        {"no-break and ideographic spaces trimmed",
         QString::fromUtf8("\xC2\xA0"
                           "caf\xC3\xA9\xE3\x80\x80,x"),
         {row("caf\xC3\xA9", "x")}},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(show(DictionaryCSVParser::parse(c.text)), show(c.rows)) << c.name;
}

// A comma, quote or blank that carries a combining mark is one character with it, not syntax.
TEST(DictionaryCSVParserTest, SeparatorsCarryingMarksAreOrdinaryCharacters)
{
    const QString acute(QChar(0x0301));
    const std::vector<ParseCase> cases = {
        {"comma with a mark",
         QStringLiteral("a,") + acute + QStringLiteral("b,c"),
         {Row{QStringLiteral("a,") + acute + QStringLiteral("b"), QStringLiteral("c")}}},
        {"quote with a mark",
         QStringLiteral("\"") + acute + QStringLiteral("a,b"),
         {Row{QStringLiteral("\"") + acute + QStringLiteral("a"), QStringLiteral("b")}}},
        {"doubled quote whose second carries a mark",
         QStringLiteral("\"x\"\"") + acute + QStringLiteral(",y\""),
         {Row{QStringLiteral("x\"") + acute, QStringLiteral("y")}}},
        {"leading blank with a mark stays",
         QStringLiteral(" ") + acute + QStringLiteral("a ,b"),
         {Row{QStringLiteral(" ") + acute + QStringLiteral("a"), QStringLiteral("b")}}},
        {"a sign that prepends joins the comma after it",
         QStringLiteral("a") + QChar(0x0600) + QStringLiteral(",b"),
         {Row{QStringLiteral("a") + QChar(0x0600) + QStringLiteral(",b"), std::nullopt}}},
        {"emoji families keep their joiners",
         QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9,fam"),
         {row("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", "fam")}},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(show(DictionaryCSVParser::parse(c.text)), show(c.rows)) << c.name;
}

TEST(DictionaryCSVParserTest, LineEndsOfEveryKindGiveTheSameRows)
{
    const QString unix = QStringLiteral("k8s, Kubernetes\nsolo\n\"q,1\",x\nlast,y\n");
    QString windows = unix;
    windows.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QString mac = unix;
    mac.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const QList<Row> expected = DictionaryCSVParser::parse(unix);
    EXPECT_EQ(show(expected), show({row("k8s", "Kubernetes"), row("solo\nq,1", "x"), row("last", "y")}));
    EXPECT_EQ(DictionaryCSVParser::parse(windows), expected);
    EXPECT_EQ(DictionaryCSVParser::parse(mac), expected);
}

} // namespace
