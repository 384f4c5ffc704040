#include "VMSCore/plain_values.h"

namespace vms {

size_t qHash(const PlainLanguage& value, size_t seed)
{
    return qHash(value.language, seed);
}

PlainLocale::PlainLocale(const Locale& locale) : m_locale(locale)
{
    try {
        m_locale = validatedLocale(locale.identifier());
    } catch (const InvalidLocaleIdentifierError&) {
        // Built in code: kept as given.
    }
}

Locale PlainLocale::validatedLocale(const QString& identifier)
{
    const QString canonical = canonicalLocaleIdentifier(identifier);
    if (isAvailableLocaleIdentifier(canonical))
        return Locale(canonical);
    const auto& aliases = identifierAliases();
    if (const auto alias = aliases.constFind(canonical); alias != aliases.constEnd())
        return Locale(*alias);
    throw InvalidLocaleIdentifierError(identifier);
}

const QHash<QString, QString>& PlainLocale::identifierAliases()
{
    static const QHash<QString, QString> aliases = [] {
        const std::pair<QString, QString> entries[] = {
            {QStringLiteral("az_AZ"), QStringLiteral("az_Latn_AZ")},
            {QStringLiteral("ber_MA"), QStringLiteral("ber_Latn_MA")},
            {QStringLiteral("bs_BA"), QStringLiteral("bs_Latn_BA")},
            {QStringLiteral("ff_BF"), QStringLiteral("ff_Latn_BF")},
            {QStringLiteral("ff_CM"), QStringLiteral("ff_Latn_CM")},
            {QStringLiteral("ff_GH"), QStringLiteral("ff_Latn_GH")},
            {QStringLiteral("ff_GM"), QStringLiteral("ff_Latn_GM")},
            {QStringLiteral("ff_GN"), QStringLiteral("ff_Latn_GN")},
            {QStringLiteral("ff_GW"), QStringLiteral("ff_Latn_GW")},
            {QStringLiteral("ff_LR"), QStringLiteral("ff_Latn_LR")},
            {QStringLiteral("ff_MR"), QStringLiteral("ff_Latn_MR")},
            {QStringLiteral("ff_NE"), QStringLiteral("ff_Latn_NE")},
            {QStringLiteral("ff_NG"), QStringLiteral("ff_Latn_NG")},
            {QStringLiteral("ff_SL"), QStringLiteral("ff_Latn_SL")},
            {QStringLiteral("ff_SN"), QStringLiteral("ff_Latn_SN")},
            {QStringLiteral("ks_IN"), QStringLiteral("ks_Arab_IN")},
            {QStringLiteral("kxv_IN"), QStringLiteral("kxv_Latn_IN")},
            {QStringLiteral("mni_IN"), QStringLiteral("mni_Beng_IN")},
            {QStringLiteral("pa_PK"), QStringLiteral("pa_Arab_PK")},
            {QStringLiteral("pa_IN"), QStringLiteral("pa_Guru_IN")},
            {QStringLiteral("rhg_BD"), QStringLiteral("rhg_Rohg_BD")},
            {QStringLiteral("rhg_MM"), QStringLiteral("rhg_Rohg_MM")},
            {QStringLiteral("sat_IN"), QStringLiteral("sat_Deva_IN")},
            {QStringLiteral("sd_PK"), QStringLiteral("sd_Arab_PK")},
            {QStringLiteral("sd_IN"), QStringLiteral("sd_Deva_IN")},
            {QStringLiteral("shi_MA"), QStringLiteral("shi_Latn_MA")},
            {QStringLiteral("sr_BA"), QStringLiteral("sr_Latn_BA")},
            {QStringLiteral("sr_ME"), QStringLiteral("sr_Latn_ME")},
            {QStringLiteral("sr_RS"), QStringLiteral("sr_Latn_RS")},
            {QStringLiteral("sr_XK"), QStringLiteral("sr_Latn_XK")},
            {QStringLiteral("su_ID"), QStringLiteral("su_Latn_ID")},
            {QStringLiteral("ur_IN"), QStringLiteral("ur_Arab_IN")},
            {QStringLiteral("ur_PK"), QStringLiteral("ur_Arab_PK")},
            {QStringLiteral("uz_AF"), QStringLiteral("uz_Arab_AF")},
            {QStringLiteral("uz_UZ"), QStringLiteral("uz_Latn_UZ")},
            {QStringLiteral("vai_LR"), QStringLiteral("vai_Latn_LR")},
            {QStringLiteral("yue_CN"), QStringLiteral("yue_Hans_CN")},
            {QStringLiteral("yue_HK"), QStringLiteral("yue_Hant_HK")},
            {QStringLiteral("zh_CN"), QStringLiteral("zh_Hans_CN")},
            {QStringLiteral("zh_HK"), QStringLiteral("zh_Hant_HK")},
            {QStringLiteral("zh_JP"), QStringLiteral("zh_Hans_JP")},
            {QStringLiteral("zh_MO"), QStringLiteral("zh_Hans_MO")},
            {QStringLiteral("zh_SG"), QStringLiteral("zh_Hans_SG")},
            {QStringLiteral("zh_TW"), QStringLiteral("zh_Hant_TW")},
        };
        QHash<QString, QString> table;
        table.reserve(std::size(entries));
        for (const auto& [from, to] : entries)
            table.insert(from, to);
        return table;
    }();
    return aliases;
}

size_t qHash(const PlainLocale& value, size_t seed)
{
    return qHash(value.locale(), seed);
}

namespace coding {

QJsonObject requireObject(const QJsonValue& value)
{
    if (!value.isObject())
        fdn::json_detail::throwTypeMismatch("Dictionary", value);
    return value.toObject();
}

} // namespace coding
} // namespace vms

QJsonValue fdn::JsonCoding<vms::PlainLanguage>::encode(const vms::PlainLanguage& v, const JsonEncoder&)
{
    return v.id();
}

vms::PlainLanguage fdn::JsonCoding<vms::PlainLanguage>::decode(const QJsonValue& v, const JsonDecoder&)
{
    if (!v.isString())
        json_detail::throwTypeMismatch("String", v);
    const vms::Language read = vms::Locale(v.toString()).language();
    return {vms::Language(vms::languageCode(read))};
}

QJsonValue fdn::JsonCoding<vms::PlainLocale>::encode(const vms::PlainLocale& v, const JsonEncoder&)
{
    return v.locale().bcp47Identifier();
}

vms::PlainLocale fdn::JsonCoding<vms::PlainLocale>::decode(const QJsonValue& v, const JsonDecoder&)
{
    if (!v.isString())
        json_detail::throwTypeMismatch("String", v);
    return vms::PlainLocale(vms::PlainLocale::Checked{}, vms::PlainLocale::validatedLocale(v.toString()));
}
