// A keyed service container: each key carries its own recipe, lifetime and thread rule.
//
//     inline const fdn::Key<Player> playerKey{"player", fdn::Lifetime::shared, fdn::ThreadRule::main,
//                                             [](fdn::ServiceContainer& c) { return
//                                             std::make_shared<Player>(c.resolve(mixerKey)); }};
//     auto player = services.resolve(playerKey); // `services`: the container the root hands down
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <typeindex>
#include <utility>

namespace fdn {

enum class Lifetime {
    shared, // made on first resolve, then the same instance for the life of the container
    perResolution, // every resolve runs the recipe again
};

enum class ThreadRule {
    any,
    main, // resolving off the main thread stops the process
};

class ServiceContainer;

template<typename T>
using Recipe = std::function<std::shared_ptr<T>(ServiceContainer&)>;

template<typename T>
struct Key
{
    QString name;
    Lifetime lifetime = Lifetime::shared;
    ThreadRule threadRule = ThreadRule::any;
    Recipe<T> recipe; // an empty recipe is a missing entry: fatal at first resolve
};

class ServiceContainer
{
public:
    explicit ServiceContainer(QString name = QStringLiteral("services"));
    ~ServiceContainer();
    ServiceContainer(const ServiceContainer&) = delete;
    ServiceContainer& operator=(const ServiceContainer&) = delete;

    const QString& name() const { return m_name; }

    template<typename T>
    std::shared_ptr<T> resolve(const Key<T>& key)
    {
        return std::static_pointer_cast<T>(
            resolveErased(key.name, typeid(T), key.lifetime, key.threadRule, eraseRecipe(key.recipe)));
    }

    // Tests: run `recipe` instead of the key's own from now on; a shared instance already made
    // is dropped.
    template<typename T>
    void replace(const Key<T>& key, Recipe<T> recipe)
    {
        replaceErased(key.name, typeid(T), eraseRecipe(std::move(recipe)));
    }
    template<typename T>
    void replaceInstance(const Key<T>& key, std::shared_ptr<T> instance)
    {
        replace<T>(key, [instance](ServiceContainer&) { return instance; });
    }
    // Forgets replacements and shared instances: tests between cases, the process before its
    // application object goes (services end work on threads that need it). Shared instances go
    // in the reverse of the order they were made, so a service goes before what it was made
    // from; instances handed in through a replacement go after all of them.
    void reset();

    template<typename T>
    bool hasSharedInstance(const Key<T>& key) const
    {
        return hasInstance(key.name);
    }

private:
    using ErasedRecipe = std::function<std::shared_ptr<void>(ServiceContainer&)>;

    template<typename T>
    static ErasedRecipe eraseRecipe(Recipe<T> recipe)
    {
        if (!recipe)
            return {};
        return [recipe = std::move(recipe)](ServiceContainer& c) -> std::shared_ptr<void> { return recipe(c); };
    }

    std::shared_ptr<void> resolveErased(const QString& name, std::type_index type, Lifetime lifetime, ThreadRule rule,
                                        const ErasedRecipe& recipe);
    void replaceErased(const QString& name, std::type_index type, ErasedRecipe recipe);
    bool hasInstance(const QString& name) const;

    struct Entry
    {
        std::type_index type = typeid(void);
        std::shared_ptr<void> instance;
        std::uint64_t madeAt = 0;
        ErasedRecipe replacement;
    };
    static void release(std::map<QString, Entry>& entries);

    QString m_name;
    mutable std::recursive_mutex m_mutex;
    std::map<QString, Entry> m_entries;
    std::uint64_t m_made = 0;
    std::set<QString> m_building; // keys whose recipe is running: a second entry is a cycle
};

// Resolved when constructed.
template<typename T>
class Injected
{
public:
    explicit Injected(const Key<T>& key, ServiceContainer& container) : m_value(container.resolve(key)) {}
    T* operator->() const { return m_value.get(); }
    T& operator*() const { return *m_value; }
    const std::shared_ptr<T>& get() const { return m_value; }

private:
    std::shared_ptr<T> m_value;
};

// Resolved at first use, once, from whichever thread uses it first.
template<typename T>
class LazyInjected
{
public:
    explicit LazyInjected(const Key<T>& key, ServiceContainer& container) : m_key(key), m_container(&container) {}
    T* operator->() const { return get().get(); }
    T& operator*() const { return *get(); }
    const std::shared_ptr<T>& get() const
    {
        std::call_once(m_once, [this] { m_value = m_container->resolve(m_key); });
        return m_value;
    }

private:
    Key<T> m_key;
    ServiceContainer* m_container;
    mutable std::once_flag m_once;
    mutable std::shared_ptr<T> m_value;
};

// True on the thread of the Qt application object.
bool isMainThread();

} // namespace fdn
