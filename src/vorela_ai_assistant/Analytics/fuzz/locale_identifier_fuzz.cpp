// Any text from the environment: parseLocaleIdentifier keeps only well-formed parts (a 2-3 letter
// lower-case language, a title-case 4 letter script, an upper-case 2 letter or 3 digit region,
// none of them without a language), and those parts written back as "ll_Ssss_RR" read the same.
#include "Foundation/fuzz/fuzz_support.h"
#include "Analytics/analytics_service_device_values.h"

#include <cstdint>

namespace {

using fdn::fuzz::fail;

bool lower(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}
bool upper(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}
bool digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

template<typename Test>
bool all(const QString& text, Test test)
{
    for (const QChar c : text)
        if (!test(c))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString identifier = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vorela::LocaleIdentifierParts parts = vorela::parseLocaleIdentifier(identifier);
    if (!parts.languageCode) {
        if (parts.scriptCode || parts.regionCode)
            fail("a part without a language", identifier);
        return 0;
    }
    const QString& language = *parts.languageCode;
    if (language.size() < 2 || language.size() > 3 || !all(language, lower))
        fail("malformed language", identifier);
    QString written = language;
    if (parts.scriptCode) {
        const QString& script = *parts.scriptCode;
        if (script.size() != 4 || !upper(script[0]) || !all(script.mid(1), lower))
            fail("malformed script", identifier);
        written += QLatin1Char('_') + script;
    }
    if (parts.regionCode) {
        const QString& region = *parts.regionCode;
        if (!(region.size() == 2 && all(region, upper)) && !(region.size() == 3 && all(region, digit)))
            fail("malformed region", identifier);
        written += QLatin1Char('_') + region;
    }
    if (vorela::parseLocaleIdentifier(written) != parts)
        fail("written parts read back differently", identifier);
    return 0;
}
