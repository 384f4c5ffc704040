// Any bytes as the file of sessions Home shows before its first page arrives: refused with a
// reason, or read into sessions with the rows passed over counted. What was read is written
// again as a file that reads back whole, as the same sessions in today's form, and is then
// written unchanged.
#include "HomeFlow/home_session_records.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

using namespace HomeFlow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<HomeSessionList> list = decodeHomeSessionList(input, &error);
    if (!list) {
        if (error.isEmpty())
            fdn::fuzz::failWithBytes("a file is refused without a reason", input);
        return 0;
    }
    if (list->dropped < 0)
        fdn::fuzz::failWithBytes("rows passed over miscounted", input);
    const QByteArray written = encodeHomeSessionList(list->sessions);
    const std::optional<HomeSessionList> again = decodeHomeSessionList(written, &error);
    if (!again)
        fdn::fuzz::fail("a written file is refused", written + ' ' + error.toUtf8());
    if (again->dropped != 0)
        fdn::fuzz::fail("a written file has rows that do not read back", written);
    // A file is always written in today's form, whichever form it was read from.
    QList<HomeDictationSession> stamped;
    for (const HomeDictationSession& session : list->sessions)
        stamped.append(session.withTranscriptionState(session.transcriptionState()));
    if (again->sessions != stamped)
        fdn::fuzz::fail("a written file reads back as other sessions", written);
    if (encodeHomeSessionList(again->sessions) != written)
        fdn::fuzz::fail("sessions read back are written differently", written);
    return 0;
}
