#include "AppUI/voice_picker_view_model.h"

#include <gtest/gtest.h>

namespace AppUI {
namespace {

AppVoice voice(const char* id, const char* code, bool system = false)
{
    AppVoice v;
    v.id = QString::fromLatin1(id);
    v.name = QString::fromLatin1(id);
    v.languageCode = QString::fromLatin1(code);
    v.languageDisplayName = QStringLiteral("English");
    v.isSystemVoice = system;
    return v;
}

TEST(VoicePickerViewModelTest, RowsCarryPlainValuesAndMarkTheSelection)
{
    VoicePickerViewModel model({QStringLiteral("en")}, nullptr);
    model.setVoices({voice("amy", "en"), voice("Sys", "en", true), voice("star", "en")});
    model.setFeaturedVoices({voice("star", "en")});
    model.setSelectedVoiceID(QStringLiteral("star"));
    const QVariantList rows = model.rows();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("kind")), QStringLiteral("featuredGrid"));
    const QVariantList featured = rows[1].toMap().value(QStringLiteral("voices")).toList();
    ASSERT_EQ(featured.size(), 1);
    EXPECT_TRUE(featured[0].toMap().value(QStringLiteral("isSelected")).toBool());
    EXPECT_EQ(rows[2].toMap().value(QStringLiteral("title")), QStringLiteral("English (2)"));
    EXPECT_EQ(rows[3].toMap().value(QStringLiteral("voice")).toMap().value(QStringLiteral("id")),
              QStringLiteral("amy"));
    EXPECT_EQ(rows[4].toMap().value(QStringLiteral("kind")), QStringLiteral("systemVoicesSeparator"));
    // Listed among the voices too, so the trigger shows it.
    EXPECT_EQ(model.selectedVoice().value(QStringLiteral("name")), QStringLiteral("star"));
}

TEST(VoicePickerViewModelTest, ChoosingByIdWritesTheBindingAndCloses)
{
    VoicePickerViewModel model({QStringLiteral("en")}, nullptr);
    model.setVoices({voice("amy", "en")});
    QStringList written;
    QObject::connect(&model, &VoicePickerViewModel::selectedVoiceIDWritten,
                     [&written](const QString& id) { written << id; });
    model.setOpen(true);
    model.setSearchText(QStringLiteral("am"));
    model.choose(QStringLiteral("nobody"));
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(model.isOpen());
    model.choose(QStringLiteral("amy"));
    EXPECT_EQ(written, QStringList{QStringLiteral("amy")});
    EXPECT_FALSE(model.isOpen());
    EXPECT_TRUE(model.searchText().isEmpty());
    EXPECT_EQ(model.triggerTitle(), QStringLiteral("amy"));
}

} // namespace
} // namespace AppUI
