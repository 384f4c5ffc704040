#pragma once
// Reading a dictionary import file the user picked, with bounds: every dictation start sends the
// whole dictionary, and a stalled mount or a huge file must not freeze the page. Only a regular
// file (checked on the open descriptor) of at most 4 MiB of valid UTF-8 with at most 10,000 rows
// is read; rows whose word or replacement is over 1,000 UTF-16 units or holds NUL or another
// control character (tab, line feed and carriage return excepted) are refused one by one and
// counted.

#include "DictationFlow/dictionary_csv_parser.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace DictationFlow {

namespace DictionaryCSVFile {

inline constexpr qint64 maximumBytes = 4 * 1024 * 1024;
inline constexpr qsizetype maximumRows = 10'000;
inline constexpr qsizetype maximumFieldLength = 1'000;

// Why a whole file is refused.
enum class Refusal { unreadable, notRegularFile, tooLarge, tooManyRows, invalidEncoding };

struct Contents
{
    std::optional<Refusal> refusal;
    // The accepted rows in file order; empty when refused.
    QList<DictionaryCSVParser::Row> rows;
    // Rows left out for an over-long field or a control character.
    qsizetype refusedRowCount = 0;
};

// Decodes strict UTF-8 (one leading byte-order mark allowed), parses and screens the rows.
Contents fromBytes(const QByteArray& bytes);
// Blocking: opens without waiting for a writer, so a FIFO is refused rather than waited on.
Contents readBlocking(const QString& path);
// readBlocking on a worker thread of its own; continues on the caller's executor.
QCoro::Task<Contents> read(QString path);

} // namespace DictionaryCSVFile

} // namespace DictationFlow
