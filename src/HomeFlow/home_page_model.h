#pragma once
// What the page's QML reads beside the view model: the hero's texts, the shortcut key caps, the
// paused-history message, the live dictation's fields, the update banner's state, and the page's
// lifecycle (shown: load; hidden: stop playback, close the try-outs, clear the search).

#include "HomeFlow/home_greeting.h"
#include "HomeFlow/home_service_contracts.h"
#include "HomeFlow/home_stats_calculator.h"

#include "Foundation/task.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace HomeFlow {

class HomeViewModel;

QString heroGreeting(HomeGreetingPeriod period, const std::optional<QString>& displayName);
QString heroSubtitle(const HomeStats& stats);

class HomePageModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString greeting READ greeting NOTIFY heroChanged)
    Q_PROPERTY(QString heroSubtitle READ heroSubtitle NOTIFY heroChanged)
    Q_PROPERTY(QVariantList heroColumns READ heroColumns NOTIFY heroChanged)
    Q_PROPERTY(QStringList holdToDictateKeys READ holdToDictateKeys NOTIFY shortcutsChanged)
    Q_PROPERTY(QStringList handsFreeKeys READ handsFreeKeys NOTIFY shortcutsChanged)
    Q_PROPERTY(QStringList listenKeys READ listenKeys NOTIFY shortcutsChanged)
    Q_PROPERTY(bool dictateShortcutsSameKey READ dictateShortcutsSameKey NOTIFY shortcutsChanged)
    Q_PROPERTY(QString dictateUnsetText READ dictateUnsetText NOTIFY shortcutsChanged)
    Q_PROPERTY(QString listenUnsetText READ listenUnsetText NOTIFY shortcutsChanged)
    Q_PROPERTY(QString dictateTryOutUnsetText READ dictateTryOutUnsetText NOTIFY shortcutsChanged)
    Q_PROPERTY(QString listenTryOutUnsetText READ listenTryOutUnsetText NOTIFY shortcutsChanged)
    Q_PROPERTY(QString pausedScope READ pausedScope NOTIFY pausedScopeChanged)
    Q_PROPERTY(bool hasActiveDictation READ hasActiveDictation NOTIFY activeDictationChanged)
    Q_PROPERTY(QString activePhase READ activePhase NOTIFY activeDictationChanged)
    Q_PROPERTY(QString activeTranscription READ activeTranscription NOTIFY activeDictationChanged)
    Q_PROPERTY(QString activeAppName READ activeAppName NOTIFY activeDictationChanged)
    Q_PROPERTY(QString activePartialText READ activePartialText NOTIFY activeDictationChanged)
    Q_PROPERTY(QString activeFormattedTime READ activeFormattedTime NOTIFY activeDictationChanged)
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(QString bannerKind READ bannerKind NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerVersion READ bannerVersion NOTIFY bannerChanged)
    Q_PROPERTY(double bannerProgress READ bannerProgress NOTIFY bannerChanged)
    Q_PROPERTY(int selectedCountInFilter READ selectedCountInFilter NOTIFY selectionChanged)
    Q_PROPERTY(bool isListEmpty READ isListEmpty NOTIFY listChanged)
    Q_PROPERTY(QStringList notices READ notices NOTIFY noticesChanged)

public:
    HomePageModel(HomeViewModel& viewModel, std::shared_ptr<HomeUpdateAvailabilityProviding> updateAvailability,
                  QObject* parent = nullptr);

    // The greeting's clock; the current time when unset.
    std::function<QDateTime()> now;
    void setDisplayName(const std::optional<QString>& name);

    QString greeting() const;
    QString heroSubtitle() const;
    QVariantList heroColumns() const;
    QStringList holdToDictateKeys() const;
    QStringList handsFreeKeys() const;
    QStringList listenKeys() const;
    bool dictateShortcutsSameKey() const;
    // What a card says in place of keys: how to set a shortcut, or, where the session sets the one
    // set off with no key (a desktop without global shortcuts), the command to bind in the desktop.
    QString dictateUnsetText() const;
    QString listenUnsetText() const;
    // The same for the try-outs, which ask for it first.
    QString dictateTryOutUnsetText() const;
    QString listenTryOutUnsetText() const;
    // "", "dictation", "listening" or "both".
    QString pausedScope() const;
    bool hasActiveDictation() const;
    QString activePhase() const;
    QString activeTranscription() const;
    QString activeAppName() const;
    QString activePartialText() const;
    QString activeFormattedTime() const;
    double audioLevel() const;
    // "" without a banner, else "available", "downloading", "readyToRelaunch", "failed", "moveToApplications".
    QString bannerKind() const;
    QString bannerVersion() const;
    // -1 while the download's progress is unknown.
    double bannerProgress() const;
    int selectedCountInFilter() const;
    bool isListEmpty() const;
    QStringList notices() const;
    void setNotices(std::shared_ptr<HomeNoticesProviding> notices);

    // The module's text for `key`, `fallback` when the table has none.
    Q_INVOKABLE QString text(const QString& key, const QString& fallback = {}) const;
    Q_INVOKABLE QString format(const QString& key, const QString& fallback, const QString& argument) const;

    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void pageHidden();
    Q_INVOKABLE void loadNextPage();
    Q_INVOKABLE void undoActiveDictation();
    Q_INVOKABLE void showDictationTryOut();
    Q_INVOKABLE void showListeningTryOut();
    // Cards: "dictate_anywhere" or "listen_anywhere".
    Q_INVOKABLE void featureCardShown(const QString& cardId, int placementIndex);
    Q_INVOKABLE void featureCardClicked(const QString& cardId, int placementIndex);
    Q_INVOKABLE void enterSelectionModeForSelectAll();
    Q_INVOKABLE void bannerPrimaryAction();
    Q_INVOKABLE void bannerDismiss();

Q_SIGNALS:
    void heroChanged();
    void shortcutsChanged();
    void pausedScopeChanged();
    void activeDictationChanged();
    void audioLevelChanged();
    void bannerChanged();
    void selectionChanged();
    void listChanged();
    void noticesChanged();

private:
    QPointer<HomeViewModel> m_viewModel;
    std::shared_ptr<HomeUpdateAvailabilityProviding> m_updateAvailability;
    std::shared_ptr<HomeNoticesProviding> m_notices;
    std::optional<QString> m_displayName;
    fdn::TaskSlot m_loadTask;
};

} // namespace HomeFlow
