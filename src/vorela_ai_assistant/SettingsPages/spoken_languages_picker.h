#pragma once
// What the spoken-languages row and its picker compute: the chips of the chosen codes, the
// picker's rows for a query, its list height and placement, and the watch for presses outside
// the open picker.

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vorela::settings_pages {

inline constexpr qreal spokenLanguagesPickerWidth = 254;

// n rows (auto-detect included): 56 for none, else up to five rows of 36 with spacing 4 and
// padding 8; further rows scroll.
qreal spokenLanguagesListHeight(int rows);
// Left edge of the panel: at the add button unless the row is too narrow, never left of it.
qreal spokenLanguagesPickerX(qreal addButtonX, qreal rowWidth);
// The query as the empty message shows it: spaces and tabs trimmed, line breaks kept.
QString emptyMessageQuery(const QString& query);

class SpokenLanguagesPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool showsAutoDetect READ showsAutoDetect NOTIFY queryChanged)
    Q_PROPERTY(QVariantList options READ options NOTIFY queryChanged)
    Q_PROPERTY(bool hasSearchText READ hasSearchText NOTIFY queryChanged)
    Q_PROPERTY(qreal listHeight READ listHeight NOTIFY queryChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY queryChanged)
    Q_PROPERTY(QString autoDetectLabel READ autoDetectLabel CONSTANT)

public:
    using QObject::QObject;

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool showsAutoDetect() const;
    QVariantList options() const;
    bool hasSearchText() const { return !m_query.trimmed().isEmpty(); }
    qreal listHeight() const;
    QString emptyMessage() const;
    QString autoDetectLabel() const;

    // {code, name} of each chosen code the catalogue knows, in order.
    Q_INVOKABLE static QVariantList selectedOptions(const QStringList& codes);
    Q_INVOKABLE static qreal pickerX(qreal addButtonX, qreal rowWidth)
    {
        return spokenLanguagesPickerX(addButtonX, rowWidth);
    }

Q_SIGNALS:
    void queryChanged();

private:
    QString m_query;
};

// Observes left presses in a window, never taking them; reports each in window coordinates.
class WindowPressWatch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    using QObject::QObject;
    ~WindowPressWatch() override;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    bool active() const { return m_active; }
    void setActive(bool active);

    // True when `point` lies in neither frame (minimum edges inside, maximum edges outside).
    Q_INVOKABLE static bool isOutside(QPointF point, QRectF first, QRectF second);

Q_SIGNALS:
    void windowChanged();
    void activeChanged();
    void pressed(QPointF point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void install();
    void remove();

    QPointer<QQuickWindow> m_window;
    bool m_active = false;
    bool m_installed = false;
};

// The fills of the settings controls for the light or dark appearance.
class SettingsFills : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QColor hoverFill(bool dark);
    Q_INVOKABLE static QColor pillFill(bool dark);
    Q_INVOKABLE static QColor pillHoverFill(bool dark);
    Q_INVOKABLE static QColor pillPressedFill(bool dark);
    // The four option buttons of the tray picker.
    Q_INVOKABLE static QColor optionFill(bool dark, bool selected, bool activeHover, QColor accentBackground);
    Q_INVOKABLE static QColor chipFill(bool dark);
    Q_INVOKABLE static QColor addButtonFill(bool dark, bool hovered);
};

} // namespace vorela::settings_pages
