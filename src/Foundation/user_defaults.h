// Persistent key-value settings, one JSON file per suite under
// $XDG_CONFIG_HOME/<bundle identifier>/<suite>.json.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace fdn {

class NotificationCenter;

class UserDefaults
{
public:
    // Posted after a value changed on the centre given with postChangesOn() or the constructor
    // (none without one), with the defaults object as sender and userInfo {"suite": name, "key": key}.
    static const QString didChangeNotification;

    // The process-wide instance of a suite; null for a refused name (empty, ".", "..", or one
    // that holds a path separator). The bundle identifier's is the application's own settings,
    // which `main` opens and hands out (`standardDefaultsKey`).
    static std::shared_ptr<UserDefaults> suite(const QString& name);
    static bool isValidSuiteName(const QString& name);

    const QString& suiteName() const { return m_suiteName; }
    QString filePath() const;

    // The stored value, or else the registered default.
    std::optional<QJsonValue> object(const QString& key) const;
    // Only what is stored in the file, registered defaults ignored.
    std::optional<QJsonValue> persistedObject(const QString& key) const;
    bool contains(const QString& key) const { return object(key).has_value(); }

    // Null or undefined removes the key.
    void set(const QString& key, const QJsonValue& value);
    void remove(const QString& key);

    // Where the changes of this suite are posted from now on.
    void postChangesOn(std::shared_ptr<NotificationCenter> changes);

    // In memory only: read when nothing is stored under the key; never written.
    void registerDefaults(const QJsonObject& defaults);

    // Lenient readers. Bool: true/false, non-zero numbers, "true"/"yes"/"1" (any case); else false.
    bool boolValue(const QString& key) const;
    // Numbers (truncated), numeric text, bools as 0/1; else 0.
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    // Text, or numbers and bools as text; nullopt otherwise.
    std::optional<QString> string(const QString& key) const;
    // An array whose elements are all texts; nullopt otherwise.
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<QJsonObject> dictionary(const QString& key) const;

    // Registered defaults overlaid by stored values.
    QJsonObject dictionaryRepresentation() const;
    QStringList persistedKeys() const;

    // Writes the file again; false when it could not be written.
    bool synchronize();

    // A suite file found unreadable and moved aside (the suite then starts empty): which suite,
    // and where the old file now is.
    struct SetAsideFile
    {
        QString suiteName;
        QString keptAt;
    };
    // Every such file of this process, in the order found.
    static QList<SetAsideFile> setAsideFiles();

    // Tests: forget registered defaults and set-aside files, and read every open suite's file again.
    static void resetForTesting();

    // A suite of its own; suite() gives the process's.
    explicit UserDefaults(QString suiteName, std::shared_ptr<NotificationCenter> changes = {});
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    void loadLocked();
    bool writeLocked();
    void postChange(const QString& key);

    const QString m_suiteName;
    mutable std::mutex m_mutex;
    QJsonObject m_stored;
    QJsonObject m_registered;
    std::shared_ptr<NotificationCenter> m_changes;
};

} // namespace fdn
