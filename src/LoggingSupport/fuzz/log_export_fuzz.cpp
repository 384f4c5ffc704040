// Any bytes as the newest log file (the first byte picks the window and whether the export
// re-scrubs): the export copies only whole input lines whose time lies in the window, in order,
// every such line when it does not re-scrub, and its counts add up.
#include "Foundation/fuzz/fuzz_support.h"
#include "LoggingSupport/json_log_reader.h"
#include "LoggingSupport/log_files.h"
#include "LoggingSupport/log_message_scrubber.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

using namespace LoggingSupport;

namespace {

using fdn::fuzz::fail;

std::unique_ptr<QTemporaryDir> tempDir;

QList<QByteArray> wholeLines(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // the text after the last line feed is no line yet
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tempDir = std::make_unique<QTemporaryDir>();
    if (!tempDir->isValid())
        fail("no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool rescrub = data[0] & 1;
    const double start = (data[0] & 2) ? -1e300 : 100;
    const double end = (data[0] & 2) ? 1e300 : 200;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));

    // The folder holds this one file only; each run overwrites it.
    const QString logs = tempDir->path();
    const QString destination = tempDir->filePath(QStringLiteral("out/export.jsonl"));
    {
        QFile file(LogFiles::filePath(logs, 0, false));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
            fail("cannot write the log file");
    }
    const JSONLogReader reader(logs, 3);
    JSONLogRecordSlice slice;
    try {
        slice = reader.exportRecordsNow(start, end, destination,
                                        rescrub ? JSONLogReader::Scrub(&LogMessageScrubber::scrub) : nullptr);
    } catch (const LogExportError& error) {
        fail("export failed", error.what());
    }
    QFile file(destination);
    if (!file.open(QIODevice::ReadOnly))
        fail("no export file");
    const QByteArray output = file.readAll();
    file.close();
    QFile::remove(destination);

    if (slice.bytesWritten != output.size())
        fail("bytesWritten is not the export's size", output);
    if (!output.isEmpty() && !output.endsWith('\n'))
        fail("export ends inside a line", output);
    const QList<QByteArray> inputLines = wholeLines(input);
    const QList<QByteArray> outputLines = wholeLines(output);
    if (slice.recordCount != outputLines.size())
        fail("recordCount is not the number of lines written", output);
    qsizetype nonEmpty = 0;
    QList<QByteArray> inWindow;
    for (const QByteArray& line : inputLines) {
        if (line.isEmpty())
            continue;
        ++nonEmpty;
        if (const auto time = JSONLogReader::scanTimestamp(line); time && *time >= start && *time <= end)
            inWindow.append(line);
    }
    if (slice.recordCount + slice.corruptLineCount > nonEmpty)
        fail("more records and corrupt lines than lines", input);
    if (!rescrub) {
        if (outputLines != inWindow)
            fail("the export is not the input's lines in the window", output);
        return 0;
    }
    // Re-scrubbed lines are rewritten JSON objects; each stands for one line of the window, in order.
    if (outputLines.size() > inWindow.size())
        fail("more lines than the window holds", output);
    for (const QByteArray& line : outputLines) {
        QJsonParseError error;
        if (!QJsonDocument::fromJson(line, &error).isObject())
            fail("a re-scrubbed line is not a JSON object", line);
    }
    return 0;
}
