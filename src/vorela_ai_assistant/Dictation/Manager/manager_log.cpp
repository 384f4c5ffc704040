#include "Dictation/Manager/manager_log_p.h"

#include "Foundation/type_name.h"

#include <typeinfo>

namespace vorela::manager_detail {

const fdn::Logger& processLog()
{
    static const fdn::Logger* const logger = new fdn::Logger(
        QStringLiteral("com.vorela.ai-assistant.ProcessedSTTSessionManager"));
    return *logger;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString describe(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString typeName(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fdn::typeName(typeid(e));
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

QString wholeNumber(double value)
{
    return QString::number(static_cast<qint64>(value));
}

QString seconds2(double value)
{
    return QString::asprintf("%.2fs", value);
}

QString seconds1(double value)
{
    return QString::asprintf("%.1fs", value);
}

QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

qsizetype wordCount(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

} // namespace vorela::manager_detail
