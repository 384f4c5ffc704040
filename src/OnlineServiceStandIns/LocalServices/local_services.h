#pragma once

// The loopback stand-ins run as a program of their own, so a build whose configuration points at
// 127.0.0.1 works with no account anywhere. Each stand-in starts only when every address the
// build gives its service is plain http (ws) on 127.0.0.1 with a port, and listens on exactly
// those ports; any other host, "localhost" and 0.0.0.0 included, is refused.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::ServiceFakes::LocalServices {

enum class StandIn { identity, speech, voiceTyping, webSignIn, googleOAuth, voiceCatalogue, featureFlags };

// "identity", "speech", "voice typing", "web sign-in", "Google OAuth", "voice catalogue",
// "feature flags".
QString nameOf(StandIn standIn);
// The build-configuration keys of the service's addresses.
QStringList addressKeysOf(StandIn standIn);

struct StandInPlan
{
    StandIn standIn = StandIn::identity;
    bool starts = false;
    // Distinct, in the order of the keys.
    LoopbackPorts ports;
    // Why it does not start (empty when it does).
    QString reason;
};

// A build-configuration value; nullopt when the key is not defined.
using ConfigLookup = std::function<std::optional<QString>(const QString& key)>;

// One plan per stand-in, in the order of StandIn. The others take the identity stand-in's tokens,
// so none of them starts without it.
std::vector<StandInPlan> planStandIns(const ConfigLookup& valueOf);

struct Settings
{
    // Where the identity stand-in keeps its accounts, refresh tokens and signing key.
    QString dataFolder;
    QString projectId;
    QString apiKey;
    QString googleClientId;
    QString googleClientSecret;
    // The flag service's client key and, when set, the key its document is encrypted with.
    QString flagsClientKey;
    QString flagsEncryptionKey;
};

// The features document of the flag stand-in: grammar polish, its hover rail and its prefetch on.
QJsonObject localFeatures();

// The folder of Settings::dataFolder under the user's data folder ($XDG_DATA_HOME).
QString defaultDataFolder();
// Settings from the configuration's values.
Settings settingsFrom(const ConfigLookup& valueOf);

// The voice catalogue stand-in's voices, in every public scope: the on-device voices (their ids
// as the application's on-device catalogue names them) and the system's English espeak-ng voices
// (provider "system", ids "espeak-ng:" and the voice's file), each with a sample of its own that
// the stand-in serves, spoken by espeak-ng.
struct CatalogueVoice
{
    QString slug;
    QString provider;
    QString name;
    QString locale;
    QString gender;
    // The espeak-ng voice that speaks its sample.
    QByteArray sampleVoice;
};
std::vector<CatalogueVoice> catalogueVoices();

// The running stand-ins of one process.
class RunningStandIns
{
public:
    ~RunningStandIns();
    RunningStandIns(const RunningStandIns&) = delete;
    RunningStandIns& operator=(const RunningStandIns&) = delete;

    // Starts what `plans` start; nullptr with `error` naming the stand-in that could not start
    // (a taken port, an unreadable data folder), none left running.
    static std::unique_ptr<RunningStandIns> start(const std::vector<StandInPlan>& plans, const Settings& settings,
                                                  QString* error);

    // "identity on 127.0.0.1:8086", one line per started stand-in.
    QStringList describe() const;

private:
    RunningStandIns();
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace Platform::ServiceFakes::LocalServices
