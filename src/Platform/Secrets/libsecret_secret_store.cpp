#include "Platform/Secrets/libsecret_secret_store.h"

#include "Platform/Secrets/secret_service_watch_p.h"

#include "Foundation/idle_thread_end.h"
#include "Foundation/serial_queue.h"

#include <libsecret/secret.h>

#include <atomic>
#include <vector>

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

// A failure the keyring may get over: none on the bus (or it left), or locked.
bool cannotNow(const GError* error)
{
    return error->domain == G_DBUS_ERROR || (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        || (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED);
}

bool isLocked(const GError* error)
{
    return error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
}

// Consumes the error. The message names the D-Bus failure, never a secret.
[[noreturn]] void throwError(GError* error, const char* operation)
{
    SecretStoreError::Kind kind = SecretStoreError::Kind::failed;
    if (isLocked(error))
        kind = SecretStoreError::Kind::locked;
    else if (cannotNow(error))
        kind = SecretStoreError::Kind::unavailable;
    const QString message =
        QStringLiteral("secret service %1 failed: %2").arg(QLatin1String(operation), QString::fromUtf8(error->message));
    g_error_free(error);
    throw SecretStoreError(kind, message);
}

[[noreturn]] void throwLocked(const char* operation)
{
    throw SecretStoreError(
        SecretStoreError::Kind::locked,
        QStringLiteral("secret service %1 failed: the keyring is locked").arg(QLatin1String(operation)));
}

} // namespace

// The store's own service object, not libsecret's process-wide one, which keeps the session of a
// keyring that has left the bus: made at the first call, and made anew once the keyring's name
// changed owner (the watch marks it stale) or a call over it failed on the bus. Used on the store's
// queue alone.
struct LibsecretServiceCache
{
    ~LibsecretServiceCache() { drop(); }
    void drop()
    {
        if (object)
            g_object_unref(object);
        object = nullptr;
    }

    SecretService* object = nullptr;
    std::atomic<bool> stale = false;
};

namespace {

struct Service
{
    // The cached object, unless `fresh` is asked for or it went stale.
    Service(LibsecretServiceCache& cache, bool fresh)
    {
        if (cache.stale.exchange(false) || fresh)
            cache.drop();
        reused = cache.object != nullptr;
        if (!cache.object)
            cache.object = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr,
                                                    &error);
        object = cache.object;
    }
    ~Service()
    {
        if (error)
            g_error_free(error);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Whether the collection new items go to is locked; false when there is none yet (storing
    // makes it).
    bool isDefaultCollectionLocked() const
    {
        GError* failure = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(object, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &failure);
        if (failure) {
            const bool locked = cannotNow(failure);
            g_error_free(failure);
            return locked;
        }
        if (!collection)
            return false;
        const bool locked = secret_collection_get_locked(collection);
        g_object_unref(collection);
        return locked;
    }

    SecretService* object = nullptr;
    GError* error = nullptr;
    bool reused = false;
};

bool failedOnTheBus(const SecretRead& read)
{
    return read.answer == SecretRead::Answer::cannotReadNow && read.hindrance == SecretRead::Hindrance::noKeyring;
}
bool failedOnTheBus(bool)
{
    return false;
}

// Runs `operation` over the cached service object, and once more over a new one when it failed on
// the bus over a reused one: its keyring may have gone and come back with sessions of its own. A
// locked keyring's answer stands.
template<typename Operation>
auto overService(LibsecretServiceCache& cache, Operation operation)
{
    {
        const Service service(cache, false);
        if (!service.reused)
            return operation(service);
        try {
            auto answer = operation(service);
            if (!failedOnTheBus(answer))
                return answer;
        } catch (const SecretStoreError& error) {
            if (error.kind() == SecretStoreError::Kind::locked)
                throw;
        }
    }
    const Service service(cache, true);
    return operation(service);
}

// Every item under the key, locked ones too, with the unlocked ones' secrets. Never prompts.
struct Items
{
    Items(const Service& service, const Schema& schema, const Attributes& attributes, bool withSecrets)
    {
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL
                                                          | (withSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
        list = secret_service_search_sync(service.object, &schema.value, attributes.table, flags, nullptr, &error);
    }
    ~Items()
    {
        g_list_free_full(list, g_object_unref);
        if (error)
            g_error_free(error);
    }
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;

    // Whether a locked collection holds one of them.
    bool anyLocked() const
    {
        for (GList* entry = list; entry; entry = entry->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(entry->data)))
                return true;
        }
        return false;
    }
    std::vector<SecretItem*> unlocked() const
    {
        std::vector<SecretItem*> items;
        for (GList* entry = list; entry; entry = entry->next) {
            auto* item = static_cast<SecretItem*>(entry->data);
            if (!secret_item_get_locked(item))
                items.push_back(item);
        }
        return items;
    }

    GList* list = nullptr;
    GError* error = nullptr;
};

SecretRead readItem(const Service& service, const QByteArray& name, const SecretKey& key)
{
    if (service.error) {
        if (cannotNow(service.error))
            return SecretRead::cannotReadNow(SecretRead::Hindrance::noKeyring);
        throwError(g_error_copy(service.error), "connect");
    }
    const Schema schema(name);
    const Attributes attributes(key);
    const Items items(service, schema, attributes, true);
    if (items.error) {
        if (isLocked(items.error))
            return SecretRead::cannotReadNow(SecretRead::Hindrance::locked);
        if (cannotNow(items.error))
            return SecretRead::cannotReadNow(SecretRead::Hindrance::noKeyring);
        throwError(g_error_copy(items.error), "lookup");
    }
    for (SecretItem* item : items.unlocked()) {
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        QByteArray secret(bytes, static_cast<qsizetype>(length));
        secret_value_unref(value);
        return SecretRead::found(std::move(secret));
    }
    // A keyring may hide a locked collection's items from a search: nothing found there says
    // nothing until it is unlocked.
    if (items.anyLocked() || service.isDefaultCollectionLocked())
        return SecretRead::cannotReadNow(SecretRead::Hindrance::locked);
    return SecretRead::notFound();
}

} // namespace

LibsecretSecretStore::LibsecretSecretStore(QString schemaName)
    : m_schemaName(schemaName.toUtf8())
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.Secrets")))
    , m_service(std::make_shared<LibsecretServiceCache>())
    , m_watch(std::make_unique<SecretServiceWatch>([this] { m_keyringChanged.send(KeyringChange{}); },
                                                   [service = m_service] { service->stale = true; }))
{
    // Each call runs in a main context of its own and libsecret shares its service object
    // between threads: nothing is left on the thread between calls.
    fdn::endThreadWhenIdle(*m_queue);
}

LibsecretSecretStore::~LibsecretSecretStore() = default;

QCoro::Task<SecretRead> LibsecretSecretStore::read(SecretKey key)
{
    auto work = [cache = m_service, name = m_schemaName, key = std::move(key)]() -> SecretRead {
        return overService(*cache, [&](const Service& service) { return readItem(service, name, key); });
    };
    co_return co_await m_queue->run(std::move(work));
}

QCoro::Task<void> LibsecretSecretStore::write(SecretKey key, QString label, QByteArray secret)
{
    auto store = [name = m_schemaName, key = std::move(key), label = label.toUtf8(),
                  secret = std::move(secret)](const Service& service) {
        if (service.error)
            throwError(g_error_copy(service.error), "store");
        // libsecret would have the desktop prompt for a locked collection and wait for the
        // answer on this queue: the caller decides instead.
        if (service.isDefaultCollectionLocked())
            throwLocked("store");
        const Schema schema(name);
        const Attributes attributes(key);
        SecretValue* value = secret_value_new(secret.constData(), secret.size(), kContentType);
        GError* error = nullptr;
        const gboolean stored = secret_service_store_sync(service.object, &schema.value, attributes.table,
                                                          SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr,
                                                          &error);
        secret_value_unref(value);
        if (error)
            throwError(error, "store");
        if (!stored)
            throw SecretStoreError(SecretStoreError::Kind::failed, QStringLiteral("secret service store failed"));
        return true;
    };
    auto work = [cache = m_service, store = std::move(store)] { overService(*cache, store); };
    co_await m_queue->run(std::move(work));
}

QCoro::Task<void> LibsecretSecretStore::remove(SecretKey key)
{
    auto clear = [name = m_schemaName, key = std::move(key)](const Service& service) {
        if (service.error)
            throwError(g_error_copy(service.error), "clear");
        const Schema schema(name);
        const Attributes attributes(key);
        const Items items(service, schema, attributes, false);
        if (items.error)
            throwError(g_error_copy(items.error), "clear");
        for (SecretItem* item : items.unlocked()) {
            GError* error = nullptr;
            secret_item_delete_sync(item, nullptr, &error);
            if (error)
                throwError(error, "clear");
        }
        // What a locked collection holds stays there: not removed is not reported as removed.
        if (items.anyLocked())
            throwLocked("clear");
        return true;
    };
    auto work = [cache = m_service, clear = std::move(clear)] { overService(*cache, clear); };
    co_await m_queue->run(std::move(work));
}

void LibsecretSecretStore::requestUnlock()
{
    QMetaObject::invokeMethod(m_watch.get(), [watch = m_watch.get()] { watch->requestUnlock(); });
}

} // namespace Platform
