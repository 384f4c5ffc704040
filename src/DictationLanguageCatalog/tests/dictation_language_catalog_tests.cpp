// Cleaning up a stored choice of dictation languages.
#include "DictationLanguageCatalog/dictation_language_catalog.h"

#include <gtest/gtest.h>

namespace {

TEST(DictationLanguageCatalogTest, NormalizedCodesAreTrimmedLowerCaseUniqueInFirstOrder)
{
    struct Case
    {
        QStringList codes;
        QStringList expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{"en", "de"}, {"en", "de"}},
        {{" EN ", "\tde\n"}, {"en", "de"}},
        {{"fr", "", "   ", "es"}, {"fr", "es"}},
        {{"de", "en", "DE", " de"}, {"de", "en"}},
        {{"PT-br", "pt-BR"}, {"pt-br"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationLanguageCatalog::normalizeCodes(c.codes), c.expected) << c.codes.join('|').toStdString();
}

} // namespace
