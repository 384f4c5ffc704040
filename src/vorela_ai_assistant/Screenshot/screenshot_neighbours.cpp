#include "Screenshot/screenshot_neighbours.h"

#include "Telemetry/Service/process_resource_sampling.h"

#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/serial_queue.h"

#include <QDateTime>

namespace vorela::screenshot {

QString operationIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

qint64 wholeMilliseconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

QString shortErrorTypeName(const std::exception& error)
{
    const QString full = errorTypeName(error);
    const auto cut = full.lastIndexOf(QStringLiteral("::"));
    return cut < 0 ? full : full.mid(cut + 2);
}

} // namespace vorela::screenshot
