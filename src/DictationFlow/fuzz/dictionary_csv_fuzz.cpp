// Any bytes of an import file: the reader never fails but refuses or gives rows; accepted rows
// keep the bounds (at most 10,000, fields of at most 1,000 units without NUL or other controls
// but tab, line feed and carriage return), every word is non-empty and trimmed, no replacement
// is empty, and together with the refused ones they are the parser's rows. The parser gives the
// same rows after a leading byte-order mark and with CR LF line ends.
#include "DictationFlow/dictionary_csv_file.h"
#include "DictationFlow/dictionary_csv_parser.h"
#include "Foundation/fuzz/fuzz_support.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <cstdint>

namespace {

using namespace DictationFlow;
using fdn::fuzz::fail;
using fdn::fuzz::failWithBytes;

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The last user-perceived character is no lone blank or tab.
bool isTrimmedEnd(const QString& field)
{
    if (!isBlank(field.back()))
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, field);
    finder.toEnd();
    return finder.toPreviousBoundary() < field.size() - 1;
}

void checkField(const QString& field, const QByteArray& input)
{
    if (field.size() > DictionaryCSVFile::maximumFieldLength)
        failWithBytes("an over-long field was accepted", input);
    for (const QChar c : field) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            failWithBytes("a control character was accepted", input);
    }
}

void checkParser(const QString& text)
{
    const QList<DictionaryCSVParser::Row> rows = DictionaryCSVParser::parse(text);
    for (const DictionaryCSVParser::Row& row : rows) {
        if (row.word.isEmpty())
            fail("a row without a word", text);
        if (!isTrimmedEnd(row.word))
            fail("a word ends in a blank", text);
        if (row.replacement && (row.replacement->isEmpty() || !isTrimmedEnd(*row.replacement)))
            fail("an empty or untrimmed replacement", text);
    }
    if (!text.startsWith(QChar(0xFEFF)) && DictionaryCSVParser::parse(QChar(0xFEFF) + text) != rows)
        fail("a byte-order mark changed the rows", text);
    if (!text.contains(QLatin1Char('\r'))) {
        QString windows = text;
        windows.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        if (DictionaryCSVParser::parse(windows) != rows)
            fail("CR LF line ends changed the rows", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DictionaryCSVFile::Contents contents = DictionaryCSVFile::fromBytes(input);

    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(input);
    if (decoder.hasError()) {
        if (contents.refusal != DictionaryCSVFile::Refusal::invalidEncoding)
            failWithBytes("invalid UTF-8 was not refused", input);
        checkParser(fdn::fuzz::decodeText(data, size));
        return 0;
    }
    checkParser(text);
    if (contents.refusal) {
        if (contents.refusal != DictionaryCSVFile::Refusal::tooManyRows
            || DictionaryCSVParser::parse(text).size() <= DictionaryCSVFile::maximumRows)
            failWithBytes("valid text was refused", input);
        return 0;
    }
    if (contents.rows.size() > DictionaryCSVFile::maximumRows)
        failWithBytes("too many rows accepted", input);
    for (const DictionaryCSVParser::Row& row : contents.rows) {
        checkField(row.word, input);
        if (row.replacement)
            checkField(*row.replacement, input);
    }
    if (contents.rows.size() + contents.refusedRowCount != DictionaryCSVParser::parse(text).size())
        failWithBytes("rows were lost", input);
    return 0;
}
