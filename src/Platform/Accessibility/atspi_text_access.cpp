// One element's text over the bus in UTF-16: the toolkit's offsets (code points for GTK) are
// converted through the element's text, read once per batch and never past the limit.

#include "Platform/Accessibility/atspi_text_access_p.h"

#include "Platform/Accessibility/wayland_window_place.h"

#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>
#include <array>
#include <vector>

namespace Platform::Accessibility {
namespace {

using namespace Atspi;

// GTK measures a range character by character (half a second for 8,000, its window frozen
// meanwhile): a longer range is measured by its first and last 128 units.
constexpr qint64 wholeBoundsLimit = 256;
constexpr qint64 boundsEndLength = 128;
constexpr quint32 lineGranularity = 3;
constexpr quint32 lineStartBoundary = 5;
constexpr quint32 screenCoordinates = 0, windowCoordinates = 1;
// How far up from an element its top-level window may be.
constexpr int maxWindowDepth = 64;
const QString applicationPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString parentAttribute = QStringLiteral("AXParent");
const QString extentsMethod = QStringLiteral("GetExtents");

Rect unitedBounds(const Rect& a, const Rect& b)
{
    if (a.size.width <= 0 || a.size.height <= 0)
        return b;
    if (b.size.width <= 0 || b.size.height <= 0)
        return a;
    const double left = std::min(a.origin.x, b.origin.x);
    const double top = std::min(a.origin.y, b.origin.y);
    const double right = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double bottom = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return Rect{Point{left, top}, Size{right - left, bottom - top}};
}

} // namespace

AtspiTextAccess::AtspiTextAccess(AtspiConnection& connection, AccessibilityBus& bus, Limits limits)
    : m_connection(connection)
    , m_bus(bus)
    , m_limits(limits)
{
}

QCoro::Task<Reply<QString>> AtspiTextAccess::wholeText(std::shared_ptr<AtspiBatch> batch)
{
    // A copy: QCoro's co_return of an lvalue moves from it, which would empty the batch's text for
    // the reads after this one.
    if (batch->text)
        co_return Reply<QString>(*batch->text);
    const QDBusMessage countAnswer = co_await batch->characterCount();
    const Reply<qint64> count = asIntProperty(countAnswer);
    Reply<QString> result;
    if (!count.ok()) {
        result = Reply<QString>::failed(count.status);
    } else if (count.value < 0 || count.value > m_limits.maxTextLength) {
        // Too long to transfer: nothing of it is read.
        result = Reply<QString>::failed(Status::noValue);
    } else {
        const QDBusMessage textAnswer = co_await batch->call(textInterface, QString::fromLatin1("GetText"),
                                                             args(0, int(count.value)));
        result = asString(textAnswer);
        if (result.ok() && result.value.size() > m_limits.maxTextLength)
            result = Reply<QString>::failed(Status::noValue);
    }
    batch->text = result;
    co_return result;
}

QCoro::Task<Reply<QString>> AtspiTextAccess::valueText(std::shared_ptr<AtspiBatch> batch)
{
    // One call to the end (-1): a watched field's value is read alone every tick.
    const QDBusMessage answer = co_await batch->call(textInterface, QString::fromLatin1("GetText"), args(0, -1));
    Reply<QString> text = asString(answer);
    if (text.ok() && text.value.size() > m_limits.maxTextLength)
        text = Reply<QString>::failed(Status::noValue);
    co_return text;
}

QCoro::Task<Reply<TextRange>> AtspiTextAccess::toolkitSelectedRange(std::shared_ptr<AtspiBatch> batch)
{
    SharedReply selections = batch->call(textInterface, QString::fromLatin1("GetNSelections"));
    SharedReply caret = batch->property(textInterface, QString::fromLatin1("CaretOffset"));
    const QDBusMessage selectionsAnswer = co_await selections;
    const Reply<qint64> count = asNumber(selectionsAnswer, QLatin1String("i"));
    if (!count.ok())
        co_return Reply<TextRange>::failed(count.status);
    qint64 start = 0;
    qint64 end = 0;
    // GTK answers the first selection with the caret when there is none: ask the count first.
    if (count.value > 0) {
        const QDBusMessage selectionAnswer = co_await batch->call(textInterface, QString::fromLatin1("GetSelection"),
                                                                  args(0));
        const Reply<std::pair<qint64, qint64>> bounds = asTwoInts(selectionAnswer);
        if (!bounds.ok())
            co_return Reply<TextRange>::failed(bounds.status);
        start = std::min(bounds.value.first, bounds.value.second);
        end = std::max(bounds.value.first, bounds.value.second);
    } else {
        const QDBusMessage caretAnswer = co_await caret;
        const Reply<qint64> offset = asIntProperty(caretAnswer);
        if (!offset.ok())
            co_return Reply<TextRange>::failed(offset.status);
        start = end = offset.value;
    }
    if (start < 0 || end < 0)
        co_return Reply<TextRange>::failed(Status::noValue);
    co_return Reply<TextRange>{Status::success, TextRange{start, end - start}};
}

QCoro::Task<Reply<TextRange>> AtspiTextAccess::selectedRange(std::shared_ptr<AtspiBatch> batch)
{
    QCoro::Task<Reply<TextRange>> reading = toolkitSelectedRange(batch);
    const OffsetUnit unit = co_await m_connection.offsetUnit(batch->element.busName, batch->timeout);
    const Reply<TextRange> range = co_await std::move(reading);
    if (!range.ok() || unit != OffsetUnit::codePoint)
        co_return range;
    const Reply<QString> text = co_await wholeText(batch);
    if (!text.ok())
        co_return Reply<TextRange>::failed(text.status);
    const qint64 start = Atspi::codePointsToUtf16(text.value, range.value.location);
    const qint64 end = Atspi::codePointsToUtf16(text.value, range.value.location + range.value.length);
    co_return Reply<TextRange>{Status::success, TextRange{start, end - start}};
}

QCoro::Task<Reply<qint64>> AtspiTextAccess::caretOffset(std::shared_ptr<AtspiBatch> batch)
{
    const QDBusMessage answer = co_await batch->property(textInterface, QString::fromLatin1("CaretOffset"));
    const Reply<qint64> offset = asIntProperty(answer);
    if (!offset.ok())
        co_return offset;
    if (offset.value < 0)
        co_return Reply<qint64>::failed(Status::noValue);
    const OffsetUnit unit = co_await m_connection.offsetUnit(batch->element.busName, batch->timeout);
    if (unit != OffsetUnit::codePoint)
        co_return offset;
    const Reply<QString> text = co_await wholeText(batch);
    if (!text.ok())
        co_return Reply<qint64>::failed(text.status);
    co_return Reply<qint64>{Status::success, Atspi::codePointsToUtf16(text.value, offset.value)};
}

QCoro::Task<Reply<QString>> AtspiTextAccess::textInRange(std::shared_ptr<AtspiBatch> batch, TextRange range)
{
    if (range.location < 0 || range.length < 0 || range.location > m_limits.maxTextLength
        || range.length > m_limits.maxTextLength)
        co_return Reply<QString>::failed(Status::illegalArgument);
    const OffsetUnit unit = co_await m_connection.offsetUnit(batch->element.busName, batch->timeout);
    if (unit == OffsetUnit::utf16) {
        const QDBusMessage answer = co_await batch->call(textInterface, QString::fromLatin1("GetText"),
                                                         args(int(range.location), int(range.location + range.length)));
        co_return asString(answer);
    }
    // Read in the same batch, the positions convert through that text; a range read alone converts
    // through the text up to its end: its first location + length characters hold at least as
    // many UTF-16 units.
    Reply<QString> text;
    if (batch->text) {
        text = *batch->text;
    } else {
        const QDBusMessage countAnswer = co_await batch->characterCount();
        const Reply<qint64> count = asIntProperty(countAnswer);
        if (!count.ok())
            co_return Reply<QString>::failed(count.status);
        const qint64 end = std::min(count.value, range.location + range.length);
        if (end < 0 || end > m_limits.maxTextLength)
            co_return Reply<QString>::failed(Status::noValue);
        const QDBusMessage textAnswer = co_await batch->call(textInterface, QString::fromLatin1("GetText"),
                                                             args(0, int(end)));
        text = asString(textAnswer);
        if (text.ok() && text.value.size() > m_limits.maxTextLength)
            text = Reply<QString>::failed(Status::noValue);
    }
    if (!text.ok())
        co_return text;
    if (range.location + range.length > text.value.size())
        co_return Reply<QString>::failed(Status::illegalArgument);
    co_return Reply<QString>{Status::success, text.value.mid(range.location, range.length)};
}

QCoro::Task<Reply<RawValue>> AtspiTextAccess::rangeBounds(std::shared_ptr<AtspiBatch> batch, TextRange range)
{
    const OffsetUnit unit = co_await m_connection.offsetUnit(batch->element.busName, batch->timeout);
    QList<TextRange> parts{range};
    if (unit == OffsetUnit::codePoint && range.length > wholeBoundsLimit)
        parts = {TextRange{range.location, boundsEndLength},
                 TextRange{range.location + range.length - boundsEndLength, boundsEndLength}};
    std::optional<QString> text;
    if (unit == OffsetUnit::codePoint) {
        const Reply<QString> whole = co_await wholeText(batch);
        if (!whole.ok())
            co_return carry(whole);
        text = whole.value;
    }
    const std::optional<QPoint> place = co_await windowPlace(batch);
    const QPoint offset = place.value_or(QPoint());
    std::vector<SharedReply> calls;
    for (const TextRange& part : parts) {
        qint64 start = part.location;
        qint64 end = part.location + part.length;
        if (text) {
            start = Atspi::utf16ToCodePoints(*text, start);
            end = Atspi::utf16ToCodePoints(*text, end);
        }
        calls.push_back(batch->call(textInterface, QString::fromLatin1("GetRangeExtents"),
                                    args(int(start), int(end), place ? windowCoordinates : screenCoordinates)));
    }
    Rect bounds;
    for (SharedReply& call : calls) {
        const QDBusMessage answer = co_await call;
        const Reply<std::array<qint64, 4>> extents = asFourInts(answer);
        if (!extents.ok())
            co_return carry(extents);
        bounds = unitedBounds(bounds,
                              Rect{Point{double(extents.value[0] + offset.x()), double(extents.value[1] + offset.y())},
                                   Size{double(extents.value[2]), double(extents.value[3])}});
    }
    co_return Reply<RawValue>{Status::success, bounds};
}

QCoro::Task<std::optional<QPoint>> AtspiTextAccess::windowPlace(std::shared_ptr<AtspiBatch> batch)
{
    co_return co_await windowPlace(batch->element, batch->timeout);
}

QCoro::Task<std::optional<QPoint>> AtspiTextAccess::windowPlace(ElementHandle element, Timeout timeout)
{
    const Reply<qint32> pid = waylandWindowPlacesTold() ? co_await m_bus.processIdentifier(element, timeout)
                                                        : Reply<qint32>::failed(Status::notImplemented);
    const std::optional<WindowPlace> place = pid.ok() ? co_await waylandWindowPlace(pid.value, timeout) : std::nullopt;
    if (!place)
        co_return std::nullopt;
    if (place->drawnSize.isEmpty())
        co_return place->origin;
    // Where the compositor tells how large the window is drawn, the toolkit's own window inside it
    // tells where its coordinates start.
    const std::optional<QSize> own = co_await toolkitWindowSize(element, timeout);
    co_return place->origin + (own ? decorationOffset(place->drawnSize, *own) : QPoint());
}

QCoro::Task<std::optional<QSize>> AtspiTextAccess::toolkitWindowSize(ElementHandle element, Timeout timeout)
{
    // Up to the element whose parent is its application: the top-level window. Each awaited read
    // is a named value: g++ 12 destroys a co_await expression's temporaries twice.
    for (int depth = 0; depth < maxWindowDepth && element.path != applicationPath; ++depth) {
        QCoro::Task<Reply<RawValue>> reading = m_bus.copyAttributeValue(element, parentAttribute, timeout);
        const Reply<RawValue> read = co_await std::move(reading);
        const auto* parent = read.ok() ? std::get_if<ElementHandle>(&read.value) : nullptr;
        if (!parent || parent->busName != element.busName)
            co_return std::nullopt;
        if (parent->path != applicationPath) {
            element = *parent;
            continue;
        }
        QDBusPendingCall asking = m_connection.send(
            methodCall(element, componentInterface, extentsMethod, args(windowCoordinates)), timeout);
        const QDBusMessage answer = co_await asking;
        const Reply<std::array<qint64, 4>> extents = asFourInts(answer);
        if (!extents.ok())
            co_return std::nullopt;
        co_return QSize(int(extents.value[2]), int(extents.value[3]));
    }
    co_return std::nullopt;
}

QCoro::Task<Reply<RawValue>> AtspiTextAccess::rangeAtPoint(std::shared_ptr<AtspiBatch> batch, Point point)
{
    const OffsetUnit unit = co_await m_connection.offsetUnit(batch->element.busName, batch->timeout);
    const QDBusMessage answer = co_await batch->call(textInterface, QString::fromLatin1("GetOffsetAtPoint"),
                                                     args(int(point.x), int(point.y), 0u));
    const Reply<qint64> offset = asNumber(answer, QLatin1String("i"));
    if (!offset.ok())
        co_return carry(offset);
    if (offset.value < 0)
        co_return Reply<RawValue>::failed(Status::noValue);
    const Reply<QString> text = co_await wholeText(batch);
    if (!text.ok())
        co_return carry(text);
    const qint64 location = unit == OffsetUnit::codePoint ? Atspi::codePointsToUtf16(text.value, offset.value)
                                                          : std::min<qint64>(offset.value, text.value.size());
    const qint64 length = location < text.value.size() ? Atspi::steppedOffset(text.value, location, true) - location
                                                       : 0;
    co_return Reply<RawValue>{Status::success, TextRange{location, length}};
}

QCoro::Task<Reply<TextRange>> AtspiTextAccess::lineAt(std::shared_ptr<AtspiBatch> batch, qint64 utf16Index)
{
    const OffsetUnit unit = co_await m_connection.offsetUnit(batch->element.busName, batch->timeout);
    const Reply<QString> text = co_await wholeText(batch);
    if (!text.ok())
        co_return Reply<TextRange>::failed(text.status);
    if (utf16Index > text.value.size())
        co_return Reply<TextRange>::failed(Status::illegalArgument);
    const qint64 index = unit == OffsetUnit::codePoint ? Atspi::utf16ToCodePoints(text.value, utf16Index) : utf16Index;
    // Qt 6.4 has no GetStringAtOffset (it answers "no such object"): its line boundary instead.
    QDBusMessage answer = co_await batch->call(textInterface, QString::fromLatin1("GetStringAtOffset"),
                                               args(int(index), lineGranularity));
    if (!hasSignature(answer, QLatin1String("sii")))
        answer = co_await batch->call(textInterface, QString::fromLatin1("GetTextAtOffset"),
                                      args(int(index), lineStartBoundary));
    if (const auto status = statusOf(answer))
        co_return Reply<TextRange>::failed(status);
    if (!hasSignature(answer, QLatin1String("sii")))
        co_return malformed<TextRange>();
    qint64 start = answer.arguments().at(1).toInt();
    qint64 end = answer.arguments().at(2).toInt();
    if (start < 0 || end < start)
        co_return Reply<TextRange>::failed(Status::noValue);
    if (unit == OffsetUnit::codePoint) {
        start = Atspi::codePointsToUtf16(text.value, start);
        end = Atspi::codePointsToUtf16(text.value, end);
    }
    co_return Reply<TextRange>{Status::success, TextRange{start, end - start}};
}

QCoro::Task<Reply<std::monostate>> AtspiTextAccess::setSelectedRange(ElementHandle element, TextRange range,
                                                                     Timeout timeout)
{
    if (range.location < 0 || range.length < 0)
        co_return Reply<std::monostate>::failed(Status::illegalArgument);
    auto batch = std::make_shared<AtspiBatch>(m_connection, element, timeout);
    qint64 start = range.location;
    qint64 end = range.location + range.length;
    const OffsetUnit unit = co_await m_connection.offsetUnit(element.busName, timeout);
    if (unit == OffsetUnit::codePoint) {
        const Reply<QString> text = co_await wholeText(batch);
        if (!text.ok())
            co_return Reply<std::monostate>::failed(text.status);
        start = Atspi::utf16ToCodePoints(text.value, start);
        end = Atspi::utf16ToCodePoints(text.value, end);
    }
    QDBusMessage answer;
    if (start == end) {
        answer = co_await batch->call(textInterface, QString::fromLatin1("SetCaretOffset"), args(int(start)));
    } else {
        const QDBusMessage countAnswer = co_await batch->call(textInterface, QString::fromLatin1("GetNSelections"));
        const Reply<qint64> count = asNumber(countAnswer, QLatin1String("i"));
        if (!count.ok())
            co_return Reply<std::monostate>::failed(count.status);
        if (count.value > 0)
            answer = co_await batch->call(textInterface, QString::fromLatin1("SetSelection"),
                                          args(0, int(start), int(end)));
        else
            answer = co_await batch->call(textInterface, QString::fromLatin1("AddSelection"),
                                          args(int(start), int(end)));
    }
    const Reply<bool> done = asBool(answer);
    if (!done.ok())
        co_return Reply<std::monostate>::failed(done.status);
    co_return done.value ? Reply<std::monostate>{} : Reply<std::monostate>::failed(Status::cannotComplete);
}

QCoro::Task<std::int32_t> AtspiTextAccess::insertText(ElementHandle element, int position, QString text,
                                                      OffsetUnit unit, Timeout timeout)
{
    // GTK takes the length in UTF-8 bytes; Qt in UTF-16 units (and -1 inserts nothing there).
    const int length = unit == OffsetUnit::codePoint ? int(text.toUtf8().size()) : int(text.size());
    const QDBusMessage inserted = co_await m_connection.send(
        methodCall(element, editableTextInterface, QString::fromLatin1("InsertText"), args(position, text, length)),
        timeout);
    const Reply<bool> done = asBool(inserted);
    if (!done.ok())
        co_return done.status;
    co_return done.value ? Status::success : Status::failure;
}

QCoro::Task<Reply<std::monostate>> AtspiTextAccess::replaceSelection(ElementHandle element, QString text,
                                                                     Timeout timeout)
{
    auto batch = std::make_shared<AtspiBatch>(m_connection, element, timeout);
    const Reply<TextRange> range = co_await selectedRange(batch);
    if (!range.ok())
        co_return Reply<std::monostate>::failed(range.status);
    const OffsetUnit unit = co_await m_connection.offsetUnit(element.busName, timeout);
    qint64 start = range.value.location;
    qint64 end = range.value.location + range.value.length;
    if (unit == OffsetUnit::codePoint) {
        const Reply<QString> current = co_await wholeText(batch);
        if (!current.ok())
            co_return Reply<std::monostate>::failed(current.status);
        start = Atspi::utf16ToCodePoints(current.value, start);
        end = Atspi::utf16ToCodePoints(current.value, end);
    }
    // Old text out, then the new in: an application undoes the two edits one at a time, and
    // undoing the insert first must not show both texts side by side. An insert answered "no"
    // puts the old text back, so a write cut short loses nothing. A "no" to the delete, or a
    // refused insert whose old text is back, is a plain failure; a missing answer (the write may
    // still land) or a half-done write is cannotComplete.
    QString original;
    bool deleteUnanswered = false;
    if (end > start) {
        const Reply<QString> old = co_await textInRange(batch, range.value);
        if (!old.ok())
            co_return Reply<std::monostate>::failed(old.status);
        original = old.value;
        const QDBusMessage deleted = co_await m_connection.send(
            methodCall(element, editableTextInterface, QString::fromLatin1("DeleteText"), args(int(start), int(end))),
            timeout);
        const Reply<bool> done = asBool(deleted);
        // A busy application answers late but still takes the old text out: the new text goes
        // after it (the application takes its calls in order), or the field is left without both.
        deleteUnanswered = done.status == Status::cannotComplete;
        if (!done.ok() && !deleteUnanswered)
            co_return Reply<std::monostate>::failed(done.status);
        if (done.ok() && !done.value)
            co_return Reply<std::monostate>::failed(Status::failure);
    }
    if (deleteUnanswered) {
        if (!text.isEmpty())
            co_await insertText(element, int(start), text, unit, timeout);
        co_return Reply<std::monostate>::failed(Status::cannotComplete);
    }
    if (!text.isEmpty()) {
        const std::int32_t inserted = co_await insertText(element, int(start), text, unit, timeout);
        if (inserted != Status::success) {
            if (end == start)
                co_return Reply<std::monostate>::failed(inserted);
            std::int32_t restored = Status::cannotComplete;
            if (inserted != Status::cannotComplete)
                restored = co_await insertText(element, int(start), original, unit, timeout);
            co_return Reply<std::monostate>::failed(restored == Status::success ? Status::failure
                                                                                : Status::cannotComplete);
        }
    }
    co_return Reply<std::monostate>{};
}

} // namespace Platform::Accessibility
