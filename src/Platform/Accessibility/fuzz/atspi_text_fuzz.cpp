// What other applications answer over AT-SPI, as our conversions see it: text (raw UTF-16, so
// unpaired surrogates too) with a code-point and a UTF-16 offset, and the same bytes as an event
// type name, an error name, a toolkit name and xml-roles. Offsets stay within the text, never
// split a pair, and convert back; an event type we accept names its signal and maps back to itself.
#include "Foundation/fuzz/fuzz_support.h"
#include "Platform/Accessibility/atspi_events.h"
#include "Platform/Accessibility/atspi_mapping.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using namespace Platform::Accessibility::Atspi;

[[noreturn]] void fail(const char* what, const QString& text)
{
    fdn::fuzz::fail(what, text.toUtf8().toPercentEncoding());
}

qint64 codePointCount(QStringView text)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return count;
}

void checkOffsets(const QString& text, qint64 codePoints, qint64 units)
{
    const qint64 size = text.size();
    const qint64 total = codePointCount(text);
    const qint64 toUnits = codePointsToUtf16(text, codePoints);
    if (toUnits < 0 || toUnits > size)
        fail("UTF-16 offset outside the text", text);
    if (toUnits > 0 && toUnits < size && text[toUnits - 1].isHighSurrogate() && text[toUnits].isLowSurrogate())
        fail("UTF-16 offset inside a pair", text);
    if (utf16ToCodePoints(text, toUnits) != std::clamp<qint64>(codePoints, 0, total))
        fail("code points do not convert back", text);

    const qint64 toPoints = utf16ToCodePoints(text, units);
    if (toPoints < 0 || toPoints > total)
        fail("code-point offset outside the text", text);
    const qint64 clamped = std::clamp<qint64>(units, 0, size);
    const qint64 back = codePointsToUtf16(text, toPoints);
    // A unit offset inside a pair comes back at the pair's start.
    if (back != clamped && !(back == clamped - 1 && text[back].isHighSurrogate()))
        fail("UTF-16 offset does not convert back", text);
}

QString kindOf(const QString& member)
{
    QString kind;
    for (qsizetype i = 0; i < member.size(); ++i) {
        if (member[i].isUpper() && i > 0)
            kind += QLatin1Char('-');
        kind += member[i].toLower();
    }
    return kind;
}

void checkEventType(const QString& type)
{
    const std::optional<EventSignal> signal = signalForEventType(type);
    if (!signal)
        return;
    if (!eventTypeMatches(type, type))
        fail("an event type does not match itself", type);
    // The type an event of this signal arrives as (what the reader of signals builds).
    const QString prefix = QStringLiteral("org.a11y.atspi.Event.");
    if (!signal->interface.startsWith(prefix))
        fail("signal outside the event interfaces", type);
    const QString category = signal->interface.mid(prefix.size()).toLower();
    QString arrives = category == QLatin1String("focus") ? QStringLiteral("focus:")
                                                         : category + QLatin1Char(':') + kindOf(signal->member);
    if (!signal->detail.isEmpty())
        arrives += QLatin1Char(':') + signal->detail;
    if (arrives != type)
        fail("a subscription's events arrive under another type", type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    std::int32_t offsets[2];
    std::memcpy(offsets, data, sizeof offsets);
    data += 8;
    size -= 8;

    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size / 2 * 2);
    checkOffsets(units, offsets[0], offsets[1]);

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkOffsets(text, offsets[0], offsets[1]);
    checkEventType(text);
    for (const QString& part : text.split(QLatin1Char('\n')))
        checkEventType(part);
    (void)statusForError(text);
    (void)offsetUnitForToolkit(text);
    (void)isNullPath(text);
    const MappedRole role = mapRole(std::uint32_t(offsets[0]), StateSet{std::uint64_t(std::uint32_t(offsets[1]))},
                                    text);
    if (role.role.isEmpty())
        fail("no role", text);
    return 0;
}
