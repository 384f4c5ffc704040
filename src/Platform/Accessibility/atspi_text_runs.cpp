#include "Platform/Accessibility/atspi_text_runs_p.h"

#include "Platform/Accessibility/atspi_mapping.h"
#include "Platform/Accessibility/atspi_replies_p.h"

#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>

namespace Platform::Accessibility {
namespace {

// Runs read of one element at the most, one a round.
constexpr int maxTextRunRounds = 64;

} // namespace

QCoro::Task<QList<QStringList>> readTextRuns(AtspiConnection& connection, QList<TextRunsOf> elements,
                                             AccessibilityBus::Timeout timeout)
{
    using namespace Atspi;
    struct Pending
    {
        qsizetype element;
        qint64 cursor;
        qint64 length;
        OffsetUnit unit;
    };
    QList<QStringList> runs(elements.size());
    QList<Pending> pending;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QString& text = elements[i].text;
        const OffsetUnit unit = co_await connection.offsetUnit(elements[i].element.busName, timeout);
        const qint64 length = unit == OffsetUnit::codePoint ? utf16ToCodePoints(text, text.size()) : text.size();
        pending.append(Pending{i, 0, length, unit});
    }
    for (int round = 0; round < maxTextRunRounds && !pending.isEmpty(); ++round) {
        QList<QDBusPendingCall> calls;
        for (const Pending& at : pending)
            calls.append(
                connection.send(methodCall(elements[at.element].element, textInterface,
                                           QString::fromLatin1("GetAttributeRun"), args(qint32(at.cursor), false)),
                                timeout));
        QList<Pending> next;
        for (qsizetype k = 0; k < pending.size(); ++k) {
            const QDBusMessage answer = co_await calls[k];
            const Reply<AttributeRun> run = asAttributeRun(answer);
            Pending at = pending[k];
            if (!run.ok() || run.value.end <= at.cursor)
                continue;
            const QString& text = elements[at.element].text;
            QStringList attributes;
            for (auto it = run.value.attributes.constBegin(); it != run.value.attributes.constEnd(); ++it)
                attributes << it.key() + QLatin1Char(':') + it.value();
            if (!attributes.isEmpty()) {
                const auto utf16 = [&](qint64 offset) {
                    return at.unit == OffsetUnit::codePoint ? codePointsToUtf16(text, offset)
                                                            : std::min(offset, qint64(text.size()));
                };
                runs[at.element] << QString::number(utf16(std::max(run.value.start, at.cursor))) + QLatin1Char(',')
                        + QString::number(utf16(run.value.end)) + QLatin1Char(',') + attributes.join(QLatin1Char(';'));
            }
            at.cursor = run.value.end;
            if (at.cursor < at.length)
                next.append(at);
        }
        pending = std::move(next);
    }
    co_return runs;
}

} // namespace Platform::Accessibility
