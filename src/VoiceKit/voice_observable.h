// The lists of voices one picker item shows, kept current by the provider that handed them out.
// Lives on the main thread: the lists are read and assigned there.
#pragma once

#include "Foundation/value.h"
#include "VoiceKit/voice_providers.h"
#include "VoiceKit/voice_representable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace voicekit {

using VoiceRef = std::shared_ptr<const VoiceRepresentable>;
using VoiceList = QList<VoiceRef>;
using VoiceCollections = QHash<QString, VoiceList>;

// Subscribing hands the callback the current value at once, then every new one.
template<typename T>
using ValuePublisher = std::function<fdn::Subscription(std::function<void(const T&)>)>;
using VoiceListPublisher = ValuePublisher<VoiceList>;

// A property with a publisher of its values. A new value reaches the subscribers before the
// property holds it, so subscribers read the value they are handed, not the property.
template<typename T>
class Published
{
public:
    explicit Published(T initial = T{}) : m_value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return m_value; }
    void set(T value)
    {
        m_subject.send(value);
        m_value = std::move(value);
    }
    [[nodiscard]] fdn::Subscription subscribe(std::function<void(const T&)> handler)
    {
        handler(m_value);
        return m_subject.subscribe(std::move(handler));
    }

private:
    T m_value;
    fdn::Subject<T> m_subject;
};

class VoiceObservable
{
public:
    VoiceObservable(QString itemID, QStringList involvedCollections, std::optional<VoiceFilter> filter);
    virtual ~VoiceObservable() = default;
    VoiceObservable(const VoiceObservable&) = delete;
    VoiceObservable& operator=(const VoiceObservable&) = delete;

    // For no item ("*"), no collections, no filter.
    static std::shared_ptr<VoiceObservable> placeholder();

    // Readable from any thread.
    const QString& itemID() const { return m_itemID; }
    const QStringList& involvedCollections() const { return m_involvedCollections; }
    // Kept for the provider, which keeps only the voices it accepts; never called here.
    const std::optional<VoiceFilter>& filter() const { return m_filter; }

    // Every assignment signals here first, then on the property's own publisher.
    [[nodiscard]] fdn::Subscription objectWillChange(std::function<void()> handler);

    const VoiceList& recentVoices() const { return m_recentVoices.get(); }
    void setRecentVoices(VoiceList voices) { assign(m_recentVoices, std::move(voices)); }
    VoiceListPublisher recentVoicesPublisher() { return publisher(m_recentVoices); }

    const VoiceList& featuredVoices() const { return m_featuredVoices.get(); }
    void setFeaturedVoices(VoiceList voices) { assign(m_featuredVoices, std::move(voices)); }
    VoiceListPublisher featuredVoicesPublisher() { return publisher(m_featuredVoices); }

    const VoiceList& personalVoices() const { return m_personalVoices.get(); }
    void setPersonalVoices(VoiceList voices) { assign(m_personalVoices, std::move(voices)); }
    VoiceListPublisher personalVoicesPublisher() { return publisher(m_personalVoices); }

    const VoiceList& favoriteVoices() const { return m_favoriteVoices.get(); }
    void setFavoriteVoices(VoiceList voices) { assign(m_favoriteVoices, std::move(voices)); }
    VoiceListPublisher favoriteVoicesPublisher() { return publisher(m_favoriteVoices); }

    const VoiceList& freeVoices() const { return m_freeVoices.get(); }
    void setFreeVoices(VoiceList voices) { assign(m_freeVoices, std::move(voices)); }
    VoiceListPublisher freeVoicesPublisher() { return publisher(m_freeVoices); }

    const VoiceList& voices() const { return m_voices.get(); }
    void setVoices(VoiceList voices) { assign(m_voices, std::move(voices)); }
    VoiceListPublisher voicesPublisher() { return publisher(m_voices); }

    const VoiceCollections& collections() const { return m_collections.get(); }
    void setCollections(VoiceCollections collections) { assign(m_collections, std::move(collections)); }
    ValuePublisher<VoiceCollections> collectionsPublisher() { return publisher(m_collections); }

protected:
    template<typename T>
    void assign(Published<T>& property, T value)
    {
        m_objectWillChange.send(std::monostate{});
        property.set(std::move(value));
    }

    // The publisher refers to the property without owning the object: subscribe only while the
    // object lives (subscriptions may outlive it; they end then).
    template<typename T>
    static ValuePublisher<T> publisher(Published<T>& property)
    {
        return [&property](std::function<void(const T&)> handler) { return property.subscribe(std::move(handler)); };
    }

private:
    const QString m_itemID;
    const QStringList m_involvedCollections;
    const std::optional<VoiceFilter> m_filter;
    fdn::Subject<std::monostate> m_objectWillChange;
    Published<VoiceList> m_recentVoices;
    Published<VoiceList> m_featuredVoices;
    Published<VoiceList> m_personalVoices;
    Published<VoiceList> m_favoriteVoices;
    Published<VoiceList> m_freeVoices;
    Published<VoiceList> m_voices;
    Published<VoiceCollections> m_collections;
};

} // namespace voicekit
