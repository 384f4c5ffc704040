#include "Platform/Secrets/libsecret_secret_store.h"

#include "Foundation/idle_thread_end.h"
#include "Foundation/serial_queue.h"

#include <libsecret/secret.h>

namespace Platform {

namespace {

constexpr const char* kContentType = "application/octet-stream";

struct Schema
{
    explicit Schema(const QByteArray& name) : name(name)
    {
        value.name = this->name.constData();
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[2] = {"access_group", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
    QByteArray name;
    SecretSchema value{};
};

// Attribute values must outlive the table: they are kept in `storage`.
struct Attributes
{
    explicit Attributes(const SecretKey& key)
        : storage{key.service.toUtf8(), key.account.toUtf8(), key.accessGroup.toUtf8()}
        , table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table, const_cast<char*>("service"), storage[0].data());
        g_hash_table_insert(table, const_cast<char*>("account"), storage[1].data());
        g_hash_table_insert(table, const_cast<char*>("access_group"), storage[2].data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    QByteArray storage[3];
    GHashTable* table;
};

// Consumes the error. The message names the D-Bus failure, never a secret.
[[noreturn]] void throwError(GError* error, const char* operation)
{
    const bool unavailable = error->domain == G_DBUS_ERROR
        || (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        || (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED);
    const QString message =
        QStringLiteral("secret service %1 failed: %2").arg(QLatin1String(operation), QString::fromUtf8(error->message));
    g_error_free(error);
    throw SecretStoreError(unavailable ? SecretStoreError::Kind::unavailable : SecretStoreError::Kind::failed, message);
}

} // namespace

LibsecretSecretStore::LibsecretSecretStore(QString schemaName)
    : m_schemaName(schemaName.toUtf8())
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.Secrets")))
{
    // Each call runs in a main context of its own and libsecret shares its service object
    // between threads: nothing is left on the thread between calls.
    fdn::endThreadWhenIdle(*m_queue);
}

LibsecretSecretStore::~LibsecretSecretStore() = default;

QCoro::Task<std::optional<QByteArray>> LibsecretSecretStore::read(SecretKey key)
{
    auto work = [name = m_schemaName, key = std::move(key)]() -> std::optional<QByteArray> {
        const Schema schema(name);
        const Attributes attributes(key);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookupv_binary_sync(&schema.value, attributes.table, nullptr, &error);
        if (error)
            throwError(error, "lookup");
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        QByteArray secret(bytes, static_cast<qsizetype>(length));
        secret_value_unref(value);
        return secret;
    };
    co_return co_await m_queue->run(std::move(work));
}

QCoro::Task<void> LibsecretSecretStore::write(SecretKey key, QString label, QByteArray secret)
{
    auto work = [name = m_schemaName, key = std::move(key), label = label.toUtf8(), secret = std::move(secret)] {
        const Schema schema(name);
        const Attributes attributes(key);
        SecretValue* value = secret_value_new(secret.constData(), secret.size(), kContentType);
        GError* error = nullptr;
        const gboolean stored = secret_password_storev_binary_sync(
            &schema.value, attributes.table, SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr, &error);
        secret_value_unref(value);
        if (error)
            throwError(error, "store");
        if (!stored)
            throw SecretStoreError(SecretStoreError::Kind::failed, QStringLiteral("secret service store failed"));
    };
    co_await m_queue->run(std::move(work));
}

QCoro::Task<void> LibsecretSecretStore::remove(SecretKey key)
{
    auto work = [name = m_schemaName, key = std::move(key)] {
        const Schema schema(name);
        const Attributes attributes(key);
        GError* error = nullptr;
        // False with no error: nothing was stored, which is what the caller wants.
        secret_password_clearv_sync(&schema.value, attributes.table, nullptr, &error);
        if (error)
            throwError(error, "clear");
    };
    co_await m_queue->run(std::move(work));
}

} // namespace Platform
