#pragma once
// A world for the status bar: playback, access, account, dictation and windows as plain fields,
// and every call the model or menu makes written to `calls`.

#include "StatusBar/menu_bar_view_model.h"

#include "Foundation/stream.h"

#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorela::statusbar::testing {

class FakeUpdater final : public AutoUpdateService
{
public:
    AutoUpdateStatus value = AutoUpdateStatus::upToDate;
    bool updater = true;
    QStringList* calls = nullptr;

    void set(AutoUpdateStatus status)
    {
        value = status;
        Q_EMIT statusChanged();
    }
    AutoUpdateStatus status() const override { return value; }
    QString settingsText() const override { return QStringLiteral("Status text"); }
    bool hasUpdater() const override { return updater; }
    void startUpdateInBackground() override { calls->append(QStringLiteral("startUpdateInBackground")); }
    void triggerImmediateInstallation() override { calls->append(QStringLiteral("triggerImmediateInstallation")); }
    void checkForUpdates() override { calls->append(QStringLiteral("checkForUpdates")); }
};

struct World
{
    QStringList calls;
    std::vector<std::pair<QString, std::map<QString, QString>>> events;
    MenuAudioState audio = MenuAudioState::idle;
    float rate = 1.0f;
    QString voiceId;
    QString voiceName;
    bool wpm = false;
    bool granted = true;
    bool authenticated = true;
    bool dictating = false;
    bool integration = true;
    bool playPause = false;
    bool speedInMenuBar = false;
    std::optional<MenuMicrophones> microphones;
    std::vector<readaloud::MenuBarVoiceMenuSection> sections;
    std::optional<double> lastMaxHeight;
    QStringList listedVoices;
    std::optional<QString> transcript;
    std::shared_ptr<FakeUpdater> updater;
    std::optional<fdn::StreamContinuation<bool>> accessFeed;
    std::optional<fdn::StreamContinuation<ApplicationUserState>> stateFeed;
    std::optional<fdn::StreamContinuation<MenuAudioState>> audioFeed;
    std::optional<fdn::StreamContinuation<float>> speedFeed;
    std::optional<fdn::StreamContinuation<QString>> voiceFeed;

    QStringList actionValues() const
    {
        QStringList values;
        for (const auto& [name, properties] : events)
            if (name == QLatin1String("Status Bar Action"))
                values.append(properties.at(QStringLiteral("action")));
        return values;
    }

    MenuBarServices services()
    {
        MenuBarServices s;
        auto call = [this](const char* name) { return [this, name] { calls.append(QString::fromLatin1(name)); }; };
        s.audioState = [this] { return audio; };
        s.currentRate = [this] { return rate; };
        s.currentVoiceId = [this] { return voiceId; };
        s.currentVoiceName = [this] { return voiceName; };
        s.showSpeedAsWPM = [this] { return wpm; };
        s.playSelection = call("playSelection");
        s.togglePlayback = call("togglePlayback");
        s.playScreenshot = call("playScreenshot");
        s.changeSpeed = [this](float value) { calls.append(QStringLiteral("changeSpeed ") + QString::number(value)); };
        s.increaseSpeed = call("increaseSpeed");
        s.decreaseSpeed = call("decreaseSpeed");
        s.handlePlayClick = call("handlePlayClick");
        s.audioStateStream = [this] {
            auto pair = fdn::makeStream<MenuAudioState>();
            pair.continuation.yield(audio);
            audioFeed = pair.continuation;
            return std::move(pair.stream);
        };
        s.speedStream = [this] {
            auto pair = fdn::makeStream<float>();
            pair.continuation.yield(rate);
            speedFeed = pair.continuation;
            return std::move(pair.stream);
        };
        s.voiceIdStream = [this] {
            auto pair = fdn::makeStream<QString>();
            pair.continuation.yield(voiceId);
            voiceFeed = pair.continuation;
            return std::move(pair.stream);
        };
        s.menuBarIntegrationEnabled = [this] { return integration; };
        s.showPlayPauseInMenuBar = [this] { return playPause; };
        s.showSpeedInMenuBar = [this] { return speedInMenuBar; };
        s.voiceSections = [this](const QString&, std::optional<double> height) {
            lastMaxHeight = height;
            return sections;
        };
        s.changeToListedVoice = [this](const QString& id) {
            calls.append(QStringLiteral("changeToListedVoice ") + id);
            return listedVoices.contains(id);
        };
        s.setUnlistedVoice = [this](const QString& id) { calls.append(QStringLiteral("setUnlistedVoice ") + id); };
        s.prefetchVoiceAvatars = [this](const QStringList& ids) {
            calls.append(QStringLiteral("prefetch ") + ids.join(QLatin1Char(',')));
        };
        s.refreshCatalog = call("refreshCatalog");
        s.trackVoicePickerOpened = call("voice_picker_opened");
        s.trackSpeedPickerOpened = call("speed_picker_opened");
        s.accessGranted = [this] { return granted; };
        s.refreshAccessGranted = [this] {
            calls.append(QStringLiteral("refreshAccessGranted"));
            return granted;
        };
        s.accessGrantedStream = [this] {
            auto pair = fdn::makeStream<bool>();
            pair.continuation.yield(granted);
            accessFeed = pair.continuation;
            return std::move(pair.stream);
        };
        s.presentAccessibilityGuidance = [this](const QString& source) {
            calls.append(QStringLiteral("guidance ") + source);
        };
        s.isAuthenticated = [this] { return authenticated; };
        s.applicationStateStream = [this] {
            auto pair = fdn::makeStream<ApplicationUserState>();
            stateFeed = pair.continuation;
            return std::move(pair.stream);
        };
        s.signOut = call("signOut");
        s.restartOnboarding = call("restartOnboarding");
        s.isDictationActive = [this] { return dictating; };
        s.startHandsFreeDictation = call("startHandsFreeDictation");
        s.stopDictation = call("stopDictation");
        s.lastTranscript = [this]() -> QCoro::Task<std::optional<QString>> {
            calls.append(QStringLiteral("lastTranscript"));
            co_return transcript;
        };
        s.writeText = [this](const QString& text) { calls.append(QStringLiteral("writeText ") + text); };
        s.microphones = [this] { return microphones; };
        s.selectMicrophone = [this](std::optional<QString> id) {
            calls.append(QStringLiteral("selectMicrophone ") + id.value_or(QStringLiteral("<default>")));
            return microphones.has_value();
        };
        s.showMainWindow = call("showMainWindow");
        s.openSettings = call("openSettings");
        s.openKeyboardShortcuts = call("openKeyboardShortcuts");
        s.showMoreVoices = call("showMoreVoices");
        s.showReportProblem = call("showReportProblem");
        s.openHelpCenter = call("openHelpCenter");
        s.quit = call("quit");
        s.logRawEvent = [this](const QString& name, const std::map<QString, QString>& properties) {
            events.emplace_back(name, properties);
        };
        if (updater) {
            updater->calls = &calls;
            s.autoUpdater = updater;
        }
        return s;
    }
};

} // namespace vorela::statusbar::testing
