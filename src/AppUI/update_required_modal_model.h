#pragma once
// The logic of the update progress bar and the update-required card: what the card shows for an
// update state, which action each button takes, and the bar's fill. QML draws them.

#include "AppUI/shared_model_types.h"

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace AppUI {

namespace UpdateProgress {
inline constexpr qreal barHeight = 4;
inline constexpr int changeDurationMs = 200;
inline constexpr int sweepDurationMs = 1000;
// Clamped to 0…1; a progress that is not a number counts as 0.
double clampedFraction(double progress);
qreal fillWidth(double progress, qreal barWidth);
qreal sweepWidth(qreal trackWidth);
// The sweep's travel: 0.7 of the track, none with reduce motion.
qreal sweepTravel(qreal trackWidth, bool reduceMotion);
// The localised "update.progress.indeterminate" for no progress, else a whole percentage in
// `locale` ("42%").
QString accessibilityValue(std::optional<double> progress, const QLocale& locale = QLocale());
} // namespace UpdateProgress

class UpdateRequiredModalModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool showsAppIcon READ showsAppIcon NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QString tileToken READ tileToken NOTIFY changed)
    Q_PROPERTY(bool showsWhatsNew READ showsWhatsNew NOTIFY changed)
    Q_PROPERTY(QStringList whatsNew READ whatsNew NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(bool showsSecondary READ showsSecondary NOTIFY changed)
    Q_PROPERTY(QString secondaryTitle READ secondaryTitle NOTIFY changed)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY changed)
    Q_PROPERTY(QString downloadingTitle READ downloadingTitle NOTIFY changed)
    // Null while the progress cannot be measured.
    Q_PROPERTY(QVariant progress READ progress NOTIFY changed)

public:
    UpdateRequiredModalModel(AppUpdateAvailabilityState state, QString requiredVersion, QStringList whatsNew,
                             std::function<void()> onPrimaryAction, std::function<void()> onContactSupport,
                             QObject* parent = nullptr);

    void setState(AppUpdateAvailabilityState state);
    const AppUpdateAvailabilityState& state() const { return m_state; }

    QString title() const;
    QString subtitle() const;
    QString message() const;
    bool showsAppIcon() const;
    QString iconName() const { return m_state.iconName(); }
    // "commonRed" or "commonOrange" behind the state's icon; empty with the application icon.
    QString tileToken() const;
    bool showsWhatsNew() const;
    QStringList whatsNew() const { return m_whatsNew; }
    QString primaryTitle() const;
    bool showsSecondary() const;
    QString secondaryTitle() const;
    bool isDownloading() const;
    QString downloadingTitle() const;
    QVariant progress() const;

    // The primary button's fill while hovered.
    Q_INVOKABLE static QColor primaryHoverColor(bool dark);
    Q_INVOKABLE static QColor secondaryHoverColor(bool dark);

public Q_SLOTS:
    // The primary button, also the window's default action (Return). Does nothing while downloading.
    void activatePrimary();
    void activateSecondary();

Q_SIGNALS:
    void changed();

private:
    bool isAnnouncing() const;

    AppUpdateAvailabilityState m_state;
    QString m_requiredVersion;
    QStringList m_whatsNew;
    std::function<void()> m_onPrimaryAction;
    std::function<void()> m_onContactSupport;
};

} // namespace AppUI
