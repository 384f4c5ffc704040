#include "AppUI/Controls/model_rows.h"

#include "Foundation/l10n.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AppUI;

namespace {

class ModelRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fdn::l10n::registerStrings(QStringLiteral("AppUI"),
                                   {{QStringLiteral("settings.storage.finalizing"), QStringLiteral("Finalizing")},
                                    {QStringLiteral("settings.storage.preparing"), QStringLiteral("Preparing")}});
    }
    void TearDown() override { fdn::l10n::resetForTesting(); }
};

TEST_F(ModelRowsTest, ProgressTextTurnsToFinalizingAtNinetyFivePercent)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0%"},         {0.5, "50%"},        {0.004, "0%"},  {0.949, "95%"}, {0.95, "Finalizing"},
        {1, "Finalizing"}, {double(NAN), "0%"}, {-0.2, "-20%"},
    };
    for (const auto& [progress, text] : cases)
        EXPECT_EQ(modelProgressText(progress), QString::fromUtf8(text)) << progress;
}

TEST_F(ModelRowsTest, StatusTextAndControlByStatus)
{
    using enum ModelStatusKind;
    const QString size = QStringLiteral("1.2 GB");
    struct Case
    {
        ModelStatusKind kind;
        std::optional<QString> onDisk;
        const char* text;
        const char* control;
    };
    const Case cases[] = {
        {available, std::nullopt, "1.2 GB", "download"},           {updateAvailable, std::nullopt, "1.2 GB", "update"},
        {downloading, std::nullopt, "40%", "downloading"},         {updating, std::nullopt, "40%", "updating"},
        {installed, QStringLiteral("900 MB"), "900 MB", "delete"}, {installed, std::nullopt, "", "delete"},
        {preparing, std::nullopt, "Preparing", "spinner"},         {error, std::nullopt, "", "retry"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modelStatusText(c.kind, 0.4, size, c.onDisk), QString::fromUtf8(c.text));
        EXPECT_EQ(modelActionControl(c.kind), QString::fromUtf8(c.control));
    }
}

TEST_F(ModelRowsTest, EntriesFromQml)
{
    QmlModelRows rows;
    QVariantMap entry{
        {QStringLiteral("name"), QStringLiteral("Whisper")},
        {QStringLiteral("status"),
         QVariantMap{{QStringLiteral("kind"), QStringLiteral("downloading")}, {QStringLiteral("progress"), 0.25}}}};
    EXPECT_EQ(rows.nameText(entry), QStringLiteral("Whisper"));
    EXPECT_EQ(rows.statusText(entry), QStringLiteral("25%"));
    EXPECT_EQ(rows.actionControl(entry), QStringLiteral("downloading"));
    entry.insert(QStringLiteral("nameItems"), QStringList{QStringLiteral("Whisper"), QStringLiteral("Large")});
    EXPECT_EQ(rows.nameText(entry), QStringLiteral("Whisper · Large"));
    entry.insert(QStringLiteral("nameItems"), QStringList{});
    EXPECT_EQ(rows.nameText(entry), QString());
    entry.insert(QStringLiteral("status"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("Deleted")}});
    EXPECT_EQ(rows.actionControl(entry), QString());
    EXPECT_EQ(rows.statusText(entry), QString());
}

} // namespace

TEST(ControlStringTablesTest, ControlTextsAndTheDismissLabelLoad)
{
    fdn::l10n::resetForTesting();
    ASSERT_TRUE(loadControlStringTables());
    for (const char* key : {"model.updateBadge", "settings.storage.preparing", "settings.storage.finalizing"})
        EXPECT_NE(fdn::l10n::string(QStringLiteral("AppUI"), QString::fromLatin1(key)), QString::fromLatin1(key))
            << key;
    EXPECT_EQ(fdn::l10n::string(QStringLiteral("Vorela"), QStringLiteral("common.dismiss")), QStringLiteral("Dismiss"));
    fdn::l10n::resetForTesting();
}
