#include "Settings/setting.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vorela::setting_detail {

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.Setting"));
    return instance;
}

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const fdn::DecodingError& e) {
        return e.fullDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

template<>
bool valuesEqual<QString>(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// A float is written as its own shortest text (1.1, not 1.100000023841858), as JSON text of a
// 32-bit value reads.
JSONValue floatToJSONValue(float value)
{
    if (!std::isfinite(value))
        throw fdn::EncodingError(QStringLiteral("Unable to encode ") + QString::number(value)
                                 + QStringLiteral(" directly in JSON."));
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::strtod(std::string(text.data(), end).c_str(), nullptr);
}

void logDecodeFailure(const QString& key, std::exception_ptr error)
{
    logger().error(QStringLiteral("Failed to decode setting '") + key + QStringLiteral("': ") + describe(error));
}

void logEncodeFailure(const QString& key)
{
    logger().error(QStringLiteral("Failed to encode setting '") + key + QStringLiteral("' for persistence"));
}

fdn::TaskHandle<bool> startWrite(fdn::AnyTask previous, SettingsPersistOperation persist, QString key, JSONValue json)
{
    // Writes run on the main thread, which lives as long as the process (a caller's worker
    // thread may stop and drop its queue) and where the user's database is reached anyway.
    return fdn::spawn(fdn::mainExecutor(),
                      [previous, persist = std::move(persist), key = std::move(key),
                       json = std::move(json)](std::stop_token token) -> QCoro::Task<bool> {
                          co_await previous.finished();
                          if (token.stop_requested())
                              co_return false;
                          try {
                              co_await persist(key, json, token);
                          } catch (const fdn::CancellationError&) {
                              co_return false;
                          } catch (...) {
                              logger().error(QStringLiteral("Failed to persist setting '") + key + QStringLiteral("': ")
                                             + describe(std::current_exception()));
                              co_return false;
                          }
                          co_return true;
                      });
}

} // namespace vorela::setting_detail
