#include "Foundation/container.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <vector>

namespace fdn {

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

ServiceContainer::ServiceContainer(QString name) : m_name(std::move(name)) {}

ServiceContainer::~ServiceContainer()
{
    reset();
}

std::shared_ptr<void> ServiceContainer::resolveErased(const QString& name, std::type_index type, Lifetime lifetime,
                                                      ThreadRule rule, const ErasedRecipe& recipe)
{
    if (rule == ThreadRule::main && !isMainThread())
        qFatal("%s: key \"%s\" resolved off the main thread", qPrintable(m_name), qPrintable(name));

    std::lock_guard lock(m_mutex);
    Entry& entry = m_entries[name];
    if (entry.type == std::type_index(typeid(void)))
        entry.type = type;
    else if (entry.type != type)
        qFatal("%s: key \"%s\" used with two different types", qPrintable(m_name), qPrintable(name));

    if (lifetime == Lifetime::shared && entry.instance)
        return entry.instance;

    // Copy: the recipe may resolve other keys, which can rehash nothing here (std::map keeps
    // references) but may replace this entry's recipe.
    const ErasedRecipe make = entry.replacement ? entry.replacement : recipe;
    if (!make)
        qFatal("%s: no recipe for key \"%s\"", qPrintable(m_name), qPrintable(name));
    if (!m_building.insert(name).second)
        qFatal("%s: key \"%s\" depends on itself", qPrintable(m_name), qPrintable(name));
    std::shared_ptr<void> instance;
    try {
        instance = make(*this);
    } catch (...) {
        m_building.erase(name);
        throw;
    }
    m_building.erase(name);
    if (!instance)
        qFatal("%s: recipe of key \"%s\" made nothing", qPrintable(m_name), qPrintable(name));
    if (lifetime == Lifetime::shared) {
        Entry& made = m_entries[name];
        made.instance = instance;
        made.madeAt = ++m_made;
    }
    return instance;
}

void ServiceContainer::replaceErased(const QString& name, std::type_index type, ErasedRecipe recipe)
{
    std::lock_guard lock(m_mutex);
    Entry& entry = m_entries[name];
    entry.type = type;
    entry.instance.reset();
    entry.replacement = std::move(recipe);
}

bool ServiceContainer::hasInstance(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(name);
    return it != m_entries.end() && it->second.instance;
}

void ServiceContainer::reset()
{
    std::map<QString, Entry> old;
    {
        std::lock_guard lock(m_mutex);
        old.swap(m_entries);
    }
    // Instances are destroyed outside the lock: their destructors may resolve keys.
    release(old);
}

void ServiceContainer::release(std::map<QString, Entry>& entries)
{
    // A destructor may still use what its service was made from by reference.
    std::vector<Entry*> made;
    for (auto& [name, entry] : entries) {
        if (entry.instance)
            made.push_back(&entry);
    }
    std::sort(made.begin(), made.end(), [](const Entry* a, const Entry* b) { return a->madeAt > b->madeAt; });
    for (Entry* entry : made)
        entry->instance.reset();
    entries.clear();
}

} // namespace fdn
