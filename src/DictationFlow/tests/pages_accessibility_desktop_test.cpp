// The Dictation and Dictionary pages as a screen reader sees them: a child process shows each
// page over fake services with Qt's accessibility on, and the test walks its tree over the
// accessibility bus. Every control is found by its role and name; a device and a word named as
// markup reach the bus as the text they are.
#include "Foundation/testing/wait_until.h"
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNode;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;

// The item's id (its objectName, which Qt does not send over the bus), the "role / name" of the
// element it must sit in (empty: anywhere in the window), its role name and its accessible name.
struct ExpectedControl
{
    const char* id;
    QString within;
    const char* roleName;
    QString name;
};

const QString markup = QStringLiteral("<img src=x>");

struct PageCase
{
    const char* label;
    QStringList arguments;
    std::vector<ExpectedControl> controls;
};

void PrintTo(const PageCase& page, std::ostream* out)
{
    *out << page.label;
}

std::vector<PageCase> pageCases()
{
    const QString deleteTitle = QStringLiteral("Delete \u201c") + markup
        + QStringLiteral("\u201d from your dictionary?");
    const QString deleteAlert = QStringLiteral("dialog / ") + deleteTitle;
    const QString clearTitle = QStringLiteral("Clear dictation history?");
    const QString clearAlert = QStringLiteral("dialog / ") + clearTitle;
    return {
        {"dictation",
         {QStringLiteral("dictation")},
         {
             {"dictation.hero.shortcut", {}, "label", QStringLiteral("Ctrl + Space")},
             {"dictation.settings.dictionary.btn", {}, "push button", QStringLiteral("Dictionary")},
             {"dictation.settings.microphone.picker", {}, "combo box", markup},
             {"dictation.settings.micCheck.btn", {}, "push button", QStringLiteral("Test")},
             {"dictation.settings.engine.picker", {}, "combo box", QStringLiteral("Vorela Cloud")},
             {"dictation.settings.pillMode.picker", {}, "combo box", QStringLiteral("Show during dictation")},
             {"dictation.settings.pillPosition.btn", {}, "push button", QStringLiteral("Reset")},
             {"dictation.settings.soundEffects.toggle", {}, "check box", QStringLiteral("Sound effects")},
             {"dictation.settings.autoCopy.toggle",
              {},
              "check box",
              QStringLiteral("Copy dictated text to the clipboard")},
             {"dictation.settings.saveHistory.toggle", {}, "check box", QStringLiteral("Save history")},
             {"dictation.settings.clearHistory.btn", {}, "push button", QStringLiteral("Clear")},
         }},
        {"dictation-alert",
         {QStringLiteral("dictation"), QStringLiteral("alert")},
         {
             {"dictation.settings.clearHistory.alert", {}, "dialog", clearTitle},
             {"dictation.settings.clearHistory.alert.confirm", clearAlert, "push button", QStringLiteral("Clear")},
             {"dictation.settings.clearHistory.alert.cancel", clearAlert, "push button", QStringLiteral("Cancel")},
         }},
        {"dictionary",
         {QStringLiteral("dictionary")},
         {
             {"dictation.dictionary.search.input", {}, "text", QStringLiteral("Search")},
             {"dictation.dictionary.editor.word.input", {}, "text", QStringLiteral("Word or phrase")},
             {"dictation.dictionary.import.btn", {}, "push button", QStringLiteral("Import CSV")},
             {"dictation.dictionary.editor.primary", {}, "push button", QStringLiteral("Add")},
             {"dictation.dictionary.row.word", {}, "label", markup},
             {"dictation.dictionary.row.edit", {}, "push button", QStringLiteral("Edit")},
             {"dictation.dictionary.row.delete", {}, "push button", QStringLiteral("Delete")},
         }},
        {"dictionary-alert",
         {QStringLiteral("dictionary"), QStringLiteral("alert")},
         {
             {"dictation.dictionary.delete.alert", {}, "dialog", deleteTitle},
             {"dictation.dictionary.delete.alert.action", deleteAlert, "push button", QStringLiteral("Delete")},
             {"dictation.dictionary.delete.alert.cancel", deleteAlert, "push button", QStringLiteral("Cancel")},
         }},
    };
}

QString roleAndName(const AccessibleNode& node)
{
    return node.roleName + QStringLiteral(" / ") + node.name;
}

// Whether `control` is among `nodes` (a walk in document order), below an element that is
// `control.within` when that is given.
bool found(const AccessibleNodes& nodes, const ExpectedControl& control)
{
    const QString wanted = QString::fromLatin1(control.roleName) + QStringLiteral(" / ") + control.name;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (roleAndName(nodes[i]) != wanted)
            continue;
        if (control.within.isEmpty())
            return true;
        int depth = nodes[i].depth;
        for (qsizetype j = i - 1; j >= 0; --j) {
            if (nodes[j].depth >= depth)
                continue;
            depth = nodes[j].depth;
            if (roleAndName(nodes[j]) == control.within)
                return true;
        }
    }
    return false;
}

class PagesAccessibilityDesktopTest : public ::testing::TestWithParam<PageCase>
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "no display: run under scripts/headless-desktop";
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "found:\n" << describe(nodes);
    }

    AccessibilityHost host;
    AccessibleNodes nodes;
};

TEST_P(PagesAccessibilityDesktopTest, EveryControlReachesTheScreenReaderWithItsRoleAndName)
{
    const PageCase& page = GetParam();
    ASSERT_TRUE(host.start(QStringLiteral(PAGES_ACCESSIBILITY_HOST_PROGRAM), page.arguments))
        << host.error().toStdString();
    const auto absent = [&] {
        QStringList missing;
        for (const ExpectedControl& control : page.controls) {
            if (!found(nodes, control))
                missing.append(QStringLiteral("%1: %2 / %3 in [%4]")
                                   .arg(QString::fromLatin1(control.id), QString::fromLatin1(control.roleName),
                                        control.name, control.within));
        }
        return missing;
    };
    // Qt fills a new window's tree in a moment: walk again until it holds everything.
    fdn::testing::waitUntil(
        [&] {
        nodes = host.walk([](const AccessibleNodes&) { return true; });
        return absent().isEmpty();
        },
        10s);
    EXPECT_TRUE(absent().isEmpty()) << "missing:\n" << absent().join(QLatin1Char('\n')).toStdString();
}

// The capsule around the search field is no second field: a screen reader finds one "Search",
// the one that takes the focus and the text.
TEST(DictionaryPageAccessibility, TheSearchIsOneField)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "no display: run under scripts/headless-desktop";
    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(PAGES_ACCESSIBILITY_HOST_PROGRAM), {QStringLiteral("dictionary")}))
        << host.error().toStdString();
    const auto fields = [](const AccessibleNodes& walked) {
        return std::count_if(walked.begin(), walked.end(), [](const AccessibleNode& node) {
            return node.roleName == QStringLiteral("text") && node.name == QStringLiteral("Search");
        });
    };
    const AccessibleNodes nodes = host.walk([&](const AccessibleNodes& walked) {
        return Platform::Accessibility::testing::contains(walked, QStringLiteral("push button"),
                                                          QStringLiteral("Clear search"));
    });
    EXPECT_EQ(fields(nodes), 1) << describe(nodes);
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesAccessibilityDesktopTest, ::testing::ValuesIn(pageCases()),
                         [](const ::testing::TestParamInfo<PageCase>& param) {
    std::string name = param.param.label;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace
