#include "DictationFlow/dictation_analytics_events.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace DictationFlow;

namespace {

TEST(DictationAnalyticEventTest, NamesSentForTheCatalogue)
{
    const std::pair<DictationAnalyticEvent, const char*> cases[] = {
        {DictationAnalyticEvent::dictation_started, "Dictation Started"},
        {DictationAnalyticEvent::microphone_tested, "Microphone Tested"},
        {DictationAnalyticEvent::dictation_bluetooth_tip_shown, "Dictation Bluetooth Tip Shown"},
        {DictationAnalyticEvent::dictation_microphone_warning_microphone_selection_changed,
         "Dictation Microphone Warning Microphone Selection Changed"},
        {DictationAnalyticEvent::dictation_settings_reset_to_default, "Dictation Settings Reset to Default"},
        {DictationAnalyticEvent::dictation_statistics_opened, "Dictation Statistics Opened"},
    };
    for (const auto& [event, name] : cases)
        EXPECT_EQ(eventName(event), QString::fromUtf8(name)) << rawValue(event).toStdString();
}

TEST(DictationAnalyticEventTest, EveryCaseHasItsOwnRawValueAndOnlyRawValuesConvertBack)
{
    QSet<QString> raws;
    QSet<QString> names;
    for (DictationAnalyticEvent event : allDictationAnalyticEvents()) {
        const QString raw = rawValue(event);
        raws.insert(raw);
        names.insert(eventName(event));
        EXPECT_EQ(dictationAnalyticEventFromRawValue(raw), event);
        EXPECT_EQ(dictationAnalyticEventFromRawValue(eventName(event)), std::nullopt) << raw.toStdString();
    }
    EXPECT_EQ(raws.size(), qsizetype(allDictationAnalyticEvents().size()));
    EXPECT_EQ(names.size(), raws.size());
    EXPECT_EQ(rawValue(DictationAnalyticEvent::dictation_history_cleared), QStringLiteral("dictation_history_cleared"));
}

TEST(DictionaryEntrySourceTest, OnlyStoredTextsConvert)
{
    EXPECT_EQ(dictionaryEntrySourceFromRawValue(QStringLiteral("auto_learn")), DictionaryEntrySource::autoLearn);
    EXPECT_EQ(dictionaryEntrySourceFromRawValue(QStringLiteral("manual")), DictionaryEntrySource::manual);
    EXPECT_EQ(dictionaryEntrySourceFromRawValue(QStringLiteral("autoLearn")), std::nullopt);
}

struct WordCase
{
    std::optional<QString> replacement;
    DictionaryEntrySource source;
    const char* targetWord;
    const char* isReplacement;
    const char* entrySource;
};

TEST(DictionaryWordEventPropertiesTest, CarryExactlyTheFourProperties)
{
    const WordCase cases[] = {
        {QStringLiteral("Kubernetes"), DictionaryEntrySource::manual, "Kubernetes", "true", "manual"},
        {QString(), DictionaryEntrySource::manual, "", "false", "manual"},
        {std::nullopt, DictionaryEntrySource::autoLearn, "", "false", "auto_learn"},
    };
    for (const WordCase& c : cases) {
        const QMap<QString, QString> expected{
            {QStringLiteral("source_word"), QStringLiteral("kubernetes")},
            {QStringLiteral("target_word"), QString::fromUtf8(c.targetWord)},
            {QStringLiteral("is_replacement"), QString::fromUtf8(c.isReplacement)},
            {QStringLiteral("entry_source"), QString::fromUtf8(c.entrySource)},
        };
        EXPECT_EQ(dictionaryWordEventProperties(QStringLiteral("kubernetes"), c.replacement, c.source), expected);
    }
}

} // namespace
