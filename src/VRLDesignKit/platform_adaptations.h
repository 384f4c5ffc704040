// Platform facts the views adapt to, for QML: whether a screen reader runs (org.a11y.Status
// ScreenReaderEnabled, kept current by the accessibility status watcher), and the symbols the
// views draw by name.
#pragma once

#include "Foundation/notification_center.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <memory>

namespace Platform::Accessibility {
class AccessibilityStatusWatcher;
}

namespace VRLDesignKit {

// The glyph of the UI font drawn for a symbol name; empty for an unknown name. One table for
// every control and view: a name selects a glyph only, never code or a file.
QString symbolGlyph(const QString& name);

// The symbol table for QML (VRLSymbol draws from it); separate from VRLPlatform so drawing a
// symbol starts no bus watcher.
class QmlSymbols : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLSymbols)
    QML_SINGLETON

public:
    Q_INVOKABLE static QString glyph(const QString& name) { return symbolGlyph(name); }
};

class QmlPlatform : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLPlatform)
    QML_SINGLETON
    Q_PROPERTY(bool isVoiceOverRunning READ isVoiceOverRunning NOTIFY isVoiceOverRunningChanged)

public:
    // Follows `screenReader` on the main thread.
    explicit QmlPlatform(std::shared_ptr<Platform::Accessibility::AccessibilityStatusWatcher> screenReader,
                         QObject* parent = nullptr);
    ~QmlPlatform() override;
    static QmlPlatform* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    bool isVoiceOverRunning() const { return m_voiceOverRunning; }

Q_SIGNALS:
    void isVoiceOverRunningChanged();

private:
    void refresh();

    std::shared_ptr<Platform::Accessibility::AccessibilityStatusWatcher> m_screenReader;
    fdn::NotificationToken m_observation;
    bool m_voiceOverRunning = false;
};

} // namespace VRLDesignKit
