#pragma once

// One element's text over the bus, in UTF-16 whatever the toolkit counts in: its whole text (read
// once per batch), its selection, ranges of it with their bounds, the line or character at a
// place; and the writes of its selection and selected text. Bus thread only.

#include "Platform/Accessibility/atspi_connection_p.h"

#include <QPoint>
#include <QSize>

#include <memory>
#include <optional>

namespace Platform::Accessibility {

class AtspiTextAccess
{
public:
    using Timeout = AccessibilityBus::Timeout;

    // `bus` names the process of an element for its window's place on Wayland.
    AtspiTextAccess(AtspiConnection& connection, AccessibilityBus& bus, Limits limits);
    AtspiTextAccess(const AtspiTextAccess&) = delete;
    AtspiTextAccess& operator=(const AtspiTextAccess&) = delete;

    QCoro::Task<Reply<QString>> wholeText(std::shared_ptr<AtspiBatch> batch);
    QCoro::Task<Reply<QString>> valueText(std::shared_ptr<AtspiBatch> batch);
    // As the toolkit counts characters; `selectedRange` in UTF-16.
    QCoro::Task<Reply<TextRange>> toolkitSelectedRange(std::shared_ptr<AtspiBatch> batch);
    QCoro::Task<Reply<TextRange>> selectedRange(std::shared_ptr<AtspiBatch> batch);
    // Where typed keys go, in UTF-16 units.
    QCoro::Task<Reply<qint64>> caretOffset(std::shared_ptr<AtspiBatch> batch);
    QCoro::Task<Reply<QString>> textInRange(std::shared_ptr<AtspiBatch> batch, TextRange range);
    // The bounds of a range of the element's text, in UTF-16 units.
    QCoro::Task<Reply<RawValue>> rangeBounds(std::shared_ptr<AtspiBatch> batch, TextRange range);
    // Wayland: the screen place of the element's window, which the toolkit's positions leave out.
    QCoro::Task<std::optional<QPoint>> windowPlace(std::shared_ptr<AtspiBatch> batch);
    QCoro::Task<std::optional<QPoint>> windowPlace(ElementHandle element, Timeout timeout);
    // The size the toolkit gives the element's top-level window.
    QCoro::Task<std::optional<QSize>> toolkitWindowSize(ElementHandle element, Timeout timeout);
    // The character at a screen point, as a UTF-16 range.
    QCoro::Task<Reply<RawValue>> rangeAtPoint(std::shared_ptr<AtspiBatch> batch, Point point);
    // The line holding a UTF-16 index, its line break included.
    QCoro::Task<Reply<TextRange>> lineAt(std::shared_ptr<AtspiBatch> batch, qint64 utf16Index);
    QCoro::Task<Reply<std::monostate>> setSelectedRange(ElementHandle element, TextRange range, Timeout timeout);
    QCoro::Task<Reply<std::monostate>> replaceSelection(ElementHandle element, QString text, Timeout timeout);

private:
    // `text` in at `position` (in the toolkit's unit): success, failure when answered "no", or
    // the status of the missing answer.
    QCoro::Task<std::int32_t> insertText(ElementHandle element, int position, QString text, Atspi::OffsetUnit unit,
                                         Timeout timeout);

    AtspiConnection& m_connection;
    AccessibilityBus& m_bus;
    const Limits m_limits;
};

} // namespace Platform::Accessibility
