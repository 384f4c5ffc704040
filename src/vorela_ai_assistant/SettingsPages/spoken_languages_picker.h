#pragma once
// What the spoken-languages row and its picker compute: the chips of the chosen codes, the
// picker's rows for a query and its list height and placement.

#include <QColor>
#include <QObject>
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
