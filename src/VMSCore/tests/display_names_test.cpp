#include "VMSCore/display_names.h"
#include "VMSCore/resources.h"

#include "Foundation/testing/log_capture.h"

#include <gtest/gtest.h>

namespace vms {
namespace {

using Tag = VMSVoiceTag;

class DisplayNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VMSCoreResources::setBundlePathForTesting(QStringLiteral(VMSCORE_TESTS_DIR "/fixtures/bundle"));
        display_names::setLoggerForTesting(fdn::Logger(QStringLiteral("VMSCore.Localization"),
                                                       std::make_shared<fdn::testing::CapturingLogHandler>(m_log)));
    }
    void TearDown() override
    {
        display_names::setLoggerForTesting(std::nullopt);
        VMSCoreResources::setBundlePathForTesting(std::nullopt);
    }
    QStringList warnings() const { return m_log->lines(); }

    std::shared_ptr<fdn::testing::CapturedLogLines> m_log = std::make_shared<fdn::testing::CapturedLogLines>();
};

TEST_F(DisplayNamesTest, FoldersAreTriedBcp47ThenCldrThenLanguage)
{
    const Locale us(QStringLiteral("en_US"));
    EXPECT_EQ(localizedDisplayName(Tag::Age::teen, us), QStringLiteral("Teen (en-US)"));
    EXPECT_EQ(localizedDisplayName(Tag::Age::senior, us), QStringLiteral("Senior (en_US)"));
    EXPECT_EQ(localizedDisplayName(VMSVoiceGender::female, us), QStringLiteral("Female"));
    EXPECT_EQ(localizedDisplayName(VMSVoiceGender::female, Locale(QStringLiteral("de_AT"))),
              QStringLiteral("Weiblich"));
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(DisplayNamesTest, MissingLanguageFallsBackToEnglishWithOneWarning)
{
    EXPECT_EQ(localizedDisplayNameIfTranslated(VMSVoiceGender::female, Locale(QStringLiteral("fr_FR"))),
              QStringLiteral("Female"));
    EXPECT_EQ(warnings(),
              QStringList{QStringLiteral(R"(VMSCore Missing localization for "FR_FR" for "VMSVoice.Gender.female")")});
}

TEST_F(DisplayNamesTest, UntranslatedValuesUseTheirFallbacks)
{
    const Locale french(QStringLiteral("fr_FR"));
    EXPECT_EQ(localizedDisplayNameIfTranslated(VMSVoiceGender::unspecified, french), std::nullopt);
    EXPECT_EQ(warnings(),
              (QStringList{R"(VMSCore Missing localization for "FR_FR" for "VMSVoice.Gender.unspecified")",
                           R"(VMSCore Missing localization for "EN" for "VMSVoice.Gender.unspecified")"}));
    EXPECT_EQ(localizedDisplayName(VMSVoiceGender::unspecified, french), QStringLiteral("Unspecified"));
    // A text equal to its key counts as missing.
    EXPECT_EQ(englishDisplayName(Tag::Timbre::deep), QStringLiteral("Deep"));
    EXPECT_EQ(englishDisplayName(Tag::Timbre::assertiveOrConfident), QStringLiteral("Assertive"));
    EXPECT_EQ(englishDisplayName(Tag::Style{QStringLiteral("cheerful")}), QStringLiteral("Cheerful"));
    EXPECT_EQ(englishDisplayNameIfTranslated(Tag::Label::newVoice), std::nullopt);
    static_assert(!InternallyLocalizableWithFallback<Tag::Label>);
}

TEST(DisplayNameFallbackTest, PlainFormAndFirstWord)
{
    const std::pair<const char*, const char*> plain[] = {
        {"young-adult", "Young Adult"},    {"middle-aged", "Middle Aged"},
        {"unspecified", "Unspecified"},    {"audiobook-and-narration", "Audiobook And Narration"},
        {"--news__TODAY  ", "News Today"},
    };
    for (const auto& [raw, expected] : plain)
        EXPECT_EQ(plainFormOfRawValue(QString::fromUtf8(raw)), QString::fromUtf8(expected)) << raw;
    const std::pair<const char*, const char*> first[] = {
        {"warm-or-friendly", "Warm"},
        {"calm-or-relaxed", "Calm"},
        {"high-pitch", "High"},
        {"deep", "Deep"},
        {"-leading", ""},
        {"élan vital", "Élan"},
    };
    for (const auto& [raw, expected] : first)
        EXPECT_EQ(firstWordOfRawValue(QString::fromUtf8(raw)), QString::fromUtf8(expected)) << raw;
}

TEST(ShippedDisplayNamesTest, EnglishTableNamesEveryGender)
{
    VMSCoreResources::setBundlePathForTesting(QStringLiteral(VMSCORE_RESOURCES_DIR));
    for (const auto gender : {VMSVoiceGender::male, VMSVoiceGender::female, VMSVoiceGender::unspecified})
        EXPECT_TRUE(englishDisplayNameIfTranslated(gender)) << fdn::rawValue(gender).toStdString();
    EXPECT_EQ(englishDisplayNameIfTranslated(Tag::Label::realPerson), QStringLiteral("Real Person"));
    VMSCoreResources::setBundlePathForTesting(std::nullopt);
}

} // namespace
} // namespace vms

namespace vms {
namespace {

TEST(VMSCoreResourcesDeathTest, MissingBundleStopsTheProgram)
{
    VMSCoreResources::setBundlePathForTesting(std::nullopt);
    const auto findWithoutInstalledData = [] {
        qputenv("XDG_DATA_HOME", "/nonexistent-vorela-data");
        qputenv("XDG_DATA_DIRS", "/nonexistent-vorela-data");
        VMSCoreResources::bundlePath();
    };
    EXPECT_DEATH(findWithoutInstalledData(), "unable to find bundle named VMS_VMSCore");
}

} // namespace
} // namespace vms
