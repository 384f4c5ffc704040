#include "GrammarPolishKit/grammar_polish_analytics_event.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace GrammarPolishKit {
namespace {

using Event = GrammarPolishAnalyticsEvent;
using Mode = GrammarPolishMode;
using Language = GrammarPolishTranslationLanguage;
using Properties = QHash<QString, QString>;

const QString session = u"S-1"_qs;
const QString host = u"chromiumBrowser"_qs;

std::string describe(const Properties& properties)
{
    QStringList keys = properties.keys();
    keys.sort();
    std::string out;
    for (const QString& key : keys)
        out += key.toStdString() + "=" + properties.value(key).toStdString() + " ";
    return out;
}

TEST(GrammarPolishAnalyticsEvent, EveryFactoryGivesItsNameAndExactlyItsProperties)
{
    const struct
    {
        Event event;
        const char* name;
        Properties properties;
    } cases[] = {
        {Event::railShown(host, u"short"_qs, u"0.1"_qs),
         "Grammar Polish Rail Shown",
         {{u"host_app_platform"_qs, host}, {u"length_bucket"_qs, u"short"_qs}, {u"sample_rate"_qs, u"0.1"_qs}}},
        {Event::suggestionShown(session, host, Mode::shorten, u"long"_qs, true, GrammarPolishTrigger::ambientRail,
                                false),
         "Grammar Polish Suggestion Shown",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"default_mode"_qs, u"shorten"_qs},
          {u"length_bucket"_qs, u"long"_qs},
          {u"is_first_polish"_qs, u"true"_qs},
          {u"trigger"_qs, u"ambient_rail"_qs},
          {u"rail_shown_sampled"_qs, u"false"_qs}}},
        {Event::cardOpened(session, host, GrammarPolishEntryPoint::statusBar, GrammarPolishTrigger::selection, true),
         "Grammar Polish Card Opened",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"entry_point"_qs, u"status_bar"_qs},
          {u"trigger"_qs, u"selection"_qs},
          {u"rail_shown_sampled"_qs, u"true"_qs}}},
        {Event::modeSelected(session, host, Mode::friendly, std::nullopt),
         "Grammar Polish Mode Selected",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"friendly"_qs},
          {u"previous_mode"_qs, u"null"_qs}}},
        {Event::modeSelected(session, host, Mode::translate, Mode::improve),
         "Grammar Polish Mode Selected",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"translate"_qs},
          {u"previous_mode"_qs, u"improve"_qs}}},
        {Event::translateLanguageChanged(session, host, Language::chineseSimplified, std::nullopt),
         "Grammar Polish Translate Language Changed",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"target_language"_qs, u"zh-Hans"_qs},
          {u"previous_language"_qs, u"null"_qs}}},
        {Event::translateLanguageChanged(session, host, Language::german, Language::spanishSpain),
         "Grammar Polish Translate Language Changed",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"target_language"_qs, u"de"_qs},
          {u"previous_language"_qs, u"es-ES"_qs}}},
        {Event::requested(session, host, Mode::improve, std::nullopt, u"medium"_qs,
                          GrammarPolishAttemptKind::prefetchJoin),
         "Grammar Polish Requested",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"improve"_qs},
          {u"target_language"_qs, u"null"_qs},
          {u"length_bucket"_qs, u"medium"_qs},
          {u"attempt_kind"_qs, u"prefetch_join"_qs}}},
        {Event::suggestionGenerated(session, host, Mode::translate, Language::portugueseBrazil, u"short"_qs,
                                    GrammarPolishCompletionStatus::noChange, true, 0, std::nullopt),
         "Grammar Polish Suggestion Generated",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"translate"_qs},
          {u"target_language"_qs, u"pt-BR"_qs},
          {u"length_bucket"_qs, u"short"_qs},
          {u"completion_status"_qs, u"no_change"_qs},
          {u"is_cached"_qs, u"true"_qs},
          {u"wait_ms"_qs, u"0"_qs}}},
        {Event::suggestionGenerated(session, host, Mode::rephrase, std::nullopt, u"short"_qs,
                                    GrammarPolishCompletionStatus::success, false, 1234567, -5),
         "Grammar Polish Suggestion Generated",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"rephrase"_qs},
          {u"target_language"_qs, u"null"_qs},
          {u"length_bucket"_qs, u"short"_qs},
          {u"completion_status"_qs, u"success"_qs},
          {u"is_cached"_qs, u"false"_qs},
          {u"wait_ms"_qs, u"1234567"_qs},
          {u"duration_ms"_qs, u"-5"_qs}}},
        {Event::suggestionFailed(session, host, Mode::shorten, u"rate_limit"_qs, u"rate_limited"_qs, 30001),
         "Grammar Polish Suggestion Failed",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"shorten"_qs},
          {u"error_category"_qs, u"rate_limit"_qs},
          {u"error_code"_qs, u"rate_limited"_qs},
          {u"duration_ms"_qs, u"30001"_qs}}},
        {Event::suggestionCancelled(session, host, Mode::improve,
                                    GrammarPolishCancelReason::dismissed(GrammarPolishDismissReason::xButton), 12,
                                    false, true),
         "Grammar Polish Suggestion Cancelled",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"improve"_qs},
          {u"cancel_reason"_qs, u"x_button"_qs},
          {u"duration_ms"_qs, u"12"_qs},
          {u"had_response"_qs, u"false"_qs},
          {u"is_cached"_qs, u"true"_qs}}},
        {Event::suggestionBlocked(session, host, Mode::improve,
                                  GrammarPolishBlockReason::contentVerificationUnavailable, 3, u"long"_qs),
         "Grammar Polish Suggestion Blocked",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"improve"_qs},
          {u"block_reason"_qs, u"content_verification_unavailable"_qs},
          {u"inline_object_count"_qs, u"3"_qs},
          {u"length_bucket"_qs, u"long"_qs}}},
        {Event::accepted(session, host, Mode::friendly, u"paste"_qs, true, true),
         "Grammar Polish Accepted",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"friendly"_qs},
          {u"insertion_path"_qs, u"paste"_qs},
          {u"is_success"_qs, u"true"_qs},
          {u"is_fallback"_qs, u"true"_qs}}},
        {Event::copied(session, host, Mode::rephrase),
         "Grammar Polish Copied",
         {{u"polish_session_id"_qs, session}, {u"host_app_platform"_qs, host}, {u"mode"_qs, u"rephrase"_qs}}},
        {Event::dismissed(session, host, Mode::shorten, GrammarPolishDismissReason::screenLayoutChanged),
         "Grammar Polish Dismissed",
         {{u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host},
          {u"mode"_qs, u"shorten"_qs},
          {u"dismiss_reason"_qs, u"screen_layout_changed"_qs}}},
        {Event::disabled(GrammarPolishDisableType::turnOff, GrammarPolishDisableSource::settings, std::nullopt,
                         std::nullopt),
         "Grammar Polish Disabled",
         {{u"disable_type"_qs, u"turn_off"_qs}, {u"source"_qs, u"settings"_qs}}},
        {Event::disabled(GrammarPolishDisableType::pauseFourHours, GrammarPolishDisableSource::cardPowerMenu, session,
                         host),
         "Grammar Polish Disabled",
         {{u"disable_type"_qs, u"pause_4h"_qs},
          {u"source"_qs, u"card_power_menu"_qs},
          {u"polish_session_id"_qs, session},
          {u"host_app_platform"_qs, host}}},
        {Event::reEnabled(GrammarPolishReEnableMethod::settingsResume, std::nullopt, std::nullopt),
         "Grammar Polish Re-enabled",
         {{u"re_enable_method"_qs, u"settings_resume"_qs}, {u"previous_disable_type"_qs, u"unknown"_qs}}},
        {Event::reEnabled(GrammarPolishReEnableMethod::pauseExpired, GrammarPolishDisableType::pauseHour, host),
         "Grammar Polish Re-enabled",
         {{u"re_enable_method"_qs, u"pause_expired"_qs},
          {u"previous_disable_type"_qs, u"pause_1h"_qs},
          {u"host_app_platform"_qs, host}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.name.toStdString(), c.name);
        EXPECT_EQ(describe(c.event.properties), describe(c.properties)) << c.name;
    }
}

TEST(GrammarPolishAnalyticsEvent, EventNamesAndPropertyValueTexts)
{
    EXPECT_EQ(fdn::allCases<GrammarPolishAnalyticEvent>().size(), 15u);
    EXPECT_EQ(fdn::rawValue(GrammarPolishAnalyticEvent::reEnabled), u"Grammar Polish Re-enabled"_qs);
    EXPECT_EQ(fdn::rawValue(GrammarPolishAnalyticEvent::translateLanguageChanged),
              u"Grammar Polish Translate Language Changed"_qs);

    EXPECT_EQ(fdn::fromRawValue<GrammarPolishEntryPoint>(u"status_bar"), GrammarPolishEntryPoint::statusBar);
    EXPECT_FALSE(fdn::fromRawValue<GrammarPolishEntryPoint>(u"statusBar").has_value());
    EXPECT_EQ(fdn::fromRawValue<GrammarPolishDisableType>(u"pause_1h"), GrammarPolishDisableType::pauseHour);

    QStringList dismissals;
    for (const GrammarPolishDismissReason reason : fdn::allCases<GrammarPolishDismissReason>())
        dismissals.append(fdn::rawValue(reason));
    EXPECT_EQ(dismissals.join(u','),
              u"x_button,esc_key,outside_click,target_changed,target_app_deactivated,focused_element_destroyed,"
              u"window_changed,field_value_changed,scrolled,screen_layout_changed,remote_disabled,hover_disabled"_qs);
    QStringList attempts;
    for (const GrammarPolishAttemptKind kind : fdn::allCases<GrammarPolishAttemptKind>())
        attempts.append(fdn::rawValue(kind));
    EXPECT_EQ(attempts.join(u','), u"live,cache_hit,prefetch_join,blocked"_qs);
    QStringList blocks;
    for (const GrammarPolishBlockReason reason : fdn::allCases<GrammarPolishBlockReason>())
        blocks.append(fdn::rawValue(reason));
    EXPECT_EQ(blocks.join(u','), u"inline_object,content_verification_unavailable,selection_too_long"_qs);
}

TEST(GrammarPolishCancelReason, ValuesAndEquality)
{
    using Kind = GrammarPolishCancelReason::Kind;
    const struct
    {
        GrammarPolishCancelReason reason;
        const char* value;
    } cases[] = {
        {GrammarPolishCancelReason::dismissed(GrammarPolishDismissReason::xButton), "x_button"},
        {GrammarPolishCancelReason::dismissed(GrammarPolishDismissReason::hoverDisabled), "hover_disabled"},
        {GrammarPolishCancelReason(Kind::modeSwitch), "mode_switch"},
        {GrammarPolishCancelReason(Kind::accepted), "accepted"},
        {GrammarPolishCancelReason(Kind::customInstruction), "custom_instruction"},
        {GrammarPolishCancelReason(Kind::teardown), "teardown"},
        {GrammarPolishCancelReason(Kind::unknown), "unknown"},
        // Built without its reason, a dismissal says nothing it cannot know.
        {GrammarPolishCancelReason(Kind::dismissed), "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reason.analyticsValue().toStdString(), c.value);
    EXPECT_EQ(GrammarPolishCancelReason::dismissed(GrammarPolishDismissReason::escKey),
              GrammarPolishCancelReason::dismissed(GrammarPolishDismissReason::escKey));
    EXPECT_NE(GrammarPolishCancelReason::dismissed(GrammarPolishDismissReason::escKey),
              GrammarPolishCancelReason::dismissed(GrammarPolishDismissReason::scrolled));
    EXPECT_NE(GrammarPolishCancelReason(Kind::accepted), GrammarPolishCancelReason(Kind::teardown));
}

TEST(GrammarPolishApplyStrategy, PasteFirstOnlyWhereTheAccessibleValueCannotBeTrusted)
{
    using AccessibilityKit::AXAppFamily;
    using GrammarPolishApplyStrategies::strategy;
    const struct
    {
        AXAppFamily family;
        GrammarPolishApplyStrategy expected;
    } families[] = {
        {AXAppFamily::chromiumBrowser, GrammarPolishApplyStrategy::pasteFirst},
        {AXAppFamily::electron, GrammarPolishApplyStrategy::pasteFirst},
        {AXAppFamily::terminal, GrammarPolishApplyStrategy::pasteFirst},
        {AXAppFamily::nativeAppKit, GrammarPolishApplyStrategy::axSetFirst},
        {AXAppFamily::safariWebKit, GrammarPolishApplyStrategy::axSetFirst},
        {AXAppFamily::firefox, GrammarPolishApplyStrategy::axSetFirst},
        {AXAppFamily::office, GrammarPolishApplyStrategy::axSetFirst},
        {AXAppFamily::unknown, GrammarPolishApplyStrategy::axSetFirst},
    };
    for (const auto& f : families)
        EXPECT_EQ(strategy(f.family), f.expected) << AccessibilityKit::rawValue(f.family).toStdString();

    const struct
    {
        std::optional<QString> bundleId;
        GrammarPolishApplyStrategy expected;
    } applications[] = {
        {u"org.chromium.Chromium"_qs, GrammarPolishApplyStrategy::pasteFirst},
        {u"code"_qs, GrammarPolishApplyStrategy::pasteFirst},
        {u"org.gnome.Terminal"_qs, GrammarPolishApplyStrategy::pasteFirst},
        {u"firefox"_qs, GrammarPolishApplyStrategy::axSetFirst},
        {u"org.gnome.TextEditor"_qs, GrammarPolishApplyStrategy::axSetFirst},
        {std::nullopt, GrammarPolishApplyStrategy::axSetFirst},
    };
    for (const auto& a : applications)
        EXPECT_EQ(strategy(a.bundleId), a.expected) << a.bundleId.value_or(u"none"_qs).toStdString();
}

} // namespace
} // namespace GrammarPolishKit
