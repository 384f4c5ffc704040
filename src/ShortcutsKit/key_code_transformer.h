#pragma once

// Key-cap labels for key codes in the user's current keyboard layout, cached per layout.
// Main thread only. The composition root makes the process's one transformer, over the desktop's
// keyboard layout, and hands it to whoever labels keys.

#include "Foundation/log.h"
#include "Platform/KeyboardLayout/keyboard_layout_source.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace ShortcutsKit {

class KeyCodeTransformer : public QObject
{
    Q_OBJECT
    // Bound views re-read their labels when this grows.
    Q_PROPERTY(int layoutGeneration READ layoutGeneration NOTIFY layoutGenerationChanged)

public:
    explicit KeyCodeTransformer(std::unique_ptr<Platform::KeyboardLayoutSource> source,
                                fdn::Logger logger = fdn::Logger(QStringLiteral("ShortcutsKit.KeyCodeTransformer")),
                                QObject* parent = nullptr);
    ~KeyCodeTransformer() override;

    int layoutGeneration() const { return layoutGeneration_; }

    // The label, possibly empty; "" for key codes outside 0-127 and negative masks.
    QString transform(int keyCode, int carbonModifiers);
    // The uncached label.
    QString computeTransformValue(int keyCode, int carbonModifiers);
    // Function-key labels, then the Linux names of modifier keys, then the fixed labels of the
    // other keys that type nothing.
    static std::optional<QString> specialLabel(int keyCode);
    std::shared_ptr<const Platform::KeyLayout> resolveLayoutData();
    // Forgets the layout and every label.
    void handleLayoutChange();

    // Takes labels from `source` from now on; counts as a layout change.
    void setLayoutSource(std::unique_ptr<Platform::KeyboardLayoutSource> source);

    // At termination: stops following layout switches and lets go of the layout source (and
    // its display connection); labels already made stay. Runs on the main thread and continues
    // on the caller's executor. The process's transformer has this in the shutdown sequence.
    QCoro::Task<void> shutdown();

    qsizetype cachedLabelCount() const { return transformCache_.size(); }

Q_SIGNALS:
    void layoutGenerationChanged();

private:
    struct TransformCacheKey
    {
        int keyCode;
        int carbonModifiers;
        friend bool operator==(const TransformCacheKey&, const TransformCacheKey&) = default;
        friend size_t qHash(const TransformCacheKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.keyCode, key.carbonModifiers);
        }
    };

    void installSource(std::unique_ptr<Platform::KeyboardLayoutSource> source);

    int layoutGeneration_ = 0;
    fdn::Logger logger_;
    QHash<TransformCacheKey, QString> transformCache_;
    std::unique_ptr<Platform::KeyboardLayoutSource> layoutSource_;
    std::shared_ptr<const Platform::KeyLayout> currentLayoutData_;
};

} // namespace ShortcutsKit
