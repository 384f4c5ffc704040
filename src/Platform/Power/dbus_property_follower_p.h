#pragma once
// One object's properties of one interface on the system bus, as its service's current owner
// states them: read whole when an owner appears (or drops a value), changed from that owner's
// PropertiesChanged, emptied when the name loses its owner. Signals from any other sender are
// ignored. Main thread.

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace Platform::detail {

class DBusPropertyFollower final : public QObject
{
    Q_OBJECT

public:
    DBusPropertyFollower(QString service, QString path, QString interface, std::function<void()> changed);

    // Whether the owner answered the last whole read; false while the name has no owner.
    bool answered() const { return m_answered; }
    const QVariantMap& properties() const { return m_properties; }

private Q_SLOTS:
    void nameOwnerChanged(const QDBusMessage& message);
    void propertiesChanged(const QDBusMessage& message);

private:
    void askOwner();
    void follow(const QString& owner);
    void readAll();
    void store(bool answered, QVariantMap properties);

    const QString m_service;
    const QString m_path;
    const QString m_interface;
    const std::function<void()> m_changed;
    // The unique name of the owner; empty when there is none.
    QString m_owner;
    // Bumped on every owner change and every whole read: an older answer is dropped.
    quint64 m_ownerGeneration = 0;
    quint64 m_readGeneration = 0;
    bool m_answered = false;
    QVariantMap m_properties;
};

} // namespace Platform::detail
