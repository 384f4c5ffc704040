#pragma once
// The ways the whole write (`GrammarPolishWriteBack::replace`) goes beside the public steps of
// `grammar_polish_write_back.h`: the accessibility write as the last way, the caret put at the
// range before typed keys, the read-back of typed text and of a web editor, and the small reads
// they share. Private to the write; main thread.

#include "GrammarPolish/Target/grammar_polish_editor_document.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"
#include "GrammarPolishKit/grammar_polish_inline_markup.h"

#include <memory>

namespace vorela::grammar_polish::GrammarPolishWriteBack {

QString verdictName(GrammarPolishApplyVerdict verdict);
std::optional<GrammarPolishFrontmostApplicationSnapshot> frontmostOf(const GrammarPolishTargetServices& services);
bool isFrontmost(const GrammarPolishTargetServices& services, qint32 pid);
// The target's text the write replaces, where its value range is known.
std::optional<QString> expectedTextOf(const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write);
GrammarPolishReplaceOutcome failed(std::optional<GrammarPolishApplyVerdict> verdict = std::nullopt,
                                   bool axSetFirst = false);
// The same, saying why.
GrammarPolishReplaceOutcome failedBecause(GrammarPolishWriteFailure failure,
                                          std::optional<GrammarPolishApplyVerdict> verdict = std::nullopt,
                                          bool axSetFirst = false);

QCoro::Task<bool> restoreWriteSelectionAwaited(GrammarPolishTargetServices& services,
                                               const GrammarPolishEffectiveWrite& write, const AXElementRef& element);

// A write into a web editor counts only where the whole editor reads back as meant (the elements
// `renamed` around their new words): anything else it changed is undone at once, and the outcome
// says why; none where it reads as meant.
// `copiedBefore`, the editor's own copy before the write, is compared with its copy after it.
QCoro::Task<std::optional<GrammarPolishReplaceOutcome>> undoneUnlessMeant(
    GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
    std::shared_ptr<const GrammarPolishEditorDocument> document, GrammarPolishEffectiveWrite write,
    QList<GrammarPolishKit::GrammarPolishInlineMarkup::Renamed> renamed = {},
    std::optional<QString> copiedBefore = std::nullopt);

// The selection as the application copies it (its own markup: a span's class, a block's style the
// tree does not give), its words rewritten from `old` to `text`; none where it copies none or the
// rewrite cannot keep that markup, and the write then goes as it would have.
// With `mergesIntoFirst` the paste merges its first line into the block it starts inside: that
// block's tags go from the copy.
QCoro::Task<std::optional<QString>> copiedMarkup(GrammarPolishTargetServices& services, QString old, QString text,
                                                 bool mergesIntoFirst = false);

// The same, and what the copy showed: whether the application copied any markup, and whether a
// block of what is pasted carries an attribute of its own (a style, an alignment, an id), which no
// markup written from the tree keeps.
struct CopiedMarkup
{
    std::optional<QString> html;
    bool copied = false;
    bool attributedBlocks = false;
};
QCoro::Task<CopiedMarkup> copiedBlockMarkup(GrammarPolishTargetServices& services, QString old, QString text,
                                            bool mergesIntoFirst);

// The accessibility write as the last way: the application undoes a replaced range in two steps.
QCoro::Task<GrammarPolishReplaceOutcome> writeOverTheBus(
    GrammarPolishTargetServices& services, const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write,
    const QString& replacement, const std::optional<GrammarPolishKit::GrammarPolishRewriteProjection>& projection,
    AccessibilityKit::AXAppFamily family, std::shared_ptr<const GrammarPolishEditorDocument> document,
    std::optional<QString> copiedBefore = std::nullopt);

// Before keys go over a range of a native field, the caret stands at one of its ends.
QCoro::Task<bool> awaitCaretAtWrite(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                    const GrammarPolishEffectiveWrite& write, AccessibilityKit::AXAppFamily family,
                                    QString tier);

// Typed text reads back at the write's range.
bool typedInPlace(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                  const GrammarPolishEffectiveWrite& write);

// Whether keys we make reach anything in this session; unknown counts as yes.
QCoro::Task<bool> keysReachApplications(const GrammarPolishTargetServices& services);

} // namespace vorela::grammar_polish::GrammarPolishWriteBack
