#pragma once
// Makers of the settings and account pages, the spoken-languages row and the accessibility
// sheet, for the main window's content slots. Each item is made as a child of `parent`, which
// owns it; the model must outlive it.

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;

namespace vorela::settings_pages {

class SettingsViewModel;

QQuickItem* createSettingsPage(QQmlEngine& engine, QQuickItem* parent, SettingsViewModel& model);
// `openAccountSettings` runs after the model recorded the deletion request.
QQuickItem* createAccountPage(QQmlEngine& engine, QQuickItem* parent, SettingsViewModel& model,
                              std::function<void()> openAccountSettings);
// The row bound to the model, as the dictation page instantiates it.
QQmlComponent* createSpokenLanguagesRowComponent(QQmlEngine& engine, QObject* parent, SettingsViewModel& model);

// What the account page asks of the application.
class AccountPageActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account page's maker")

public:
    explicit AccountPageActions(std::function<void()> openAccountSettings, QObject* parent = nullptr)
        : QObject(parent)
        , m_openAccountSettings(std::move(openAccountSettings))
    {
    }
    Q_INVOKABLE void openAccountSettings()
    {
        if (m_openAccountSettings)
            m_openAccountSettings();
    }

private:
    std::function<void()> m_openAccountSettings;
};

// The account settings page on the web: https, the given host, "/settings". None unless the host
// is a bare host name (letters, digits, dots and dashes; no scheme, port, path or user).
std::optional<QUrl> accountSettingsURL(const QString& host);

// What the accessibility sheet shows, read from the gate again after each action and each change
// the gate reports.
class AccessibilitySheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the sheet's maker")
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY changed)
    Q_PROPERTY(bool shouldOfferRelaunch READ shouldOfferRelaunch NOTIFY changed)

public:
    struct Actions
    {
        std::function<bool()> isPresented;
        std::function<bool()> shouldOfferRelaunch;
        std::function<void()> grant;
        std::function<void()> relaunch;
        // Calls its argument after each change until the returned token is dropped.
        std::function<std::shared_ptr<void>(std::function<void()>)> watch;
    };
    explicit AccessibilitySheetState(Actions actions, QObject* parent = nullptr);

    bool isPresented() const { return m_isPresented; }
    bool shouldOfferRelaunch() const { return m_shouldOfferRelaunch; }
    Q_INVOKABLE void grant();
    Q_INVOKABLE void relaunch();
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();

private:
    Actions m_actions;
    bool m_isPresented = false;
    bool m_shouldOfferRelaunch = false;
    // Last: dropped first, so no notice reaches a half-destroyed state.
    std::shared_ptr<void> m_watch;
};

QQuickItem* createAccessibilitySheet(QQmlEngine& engine, QQuickItem* parent, AccessibilitySheetState::Actions actions);

// The model a made row reads (one signed-in shell at a time).
class SettingsPagesModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QObject* model READ model NOTIFY modelChanged)

public:
    explicit SettingsPagesModel(QObject* parent = nullptr);
    ~SettingsPagesModel() override;
    QObject* model() const;
    static void setModel(SettingsViewModel* model);

Q_SIGNALS:
    void modelChanged();
};

} // namespace vorela::settings_pages
