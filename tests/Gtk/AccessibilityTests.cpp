// What a screen reader finds in the window, read over the accessibility bus.

#include "ProductInstaller/Gtk/PILinkSheet.h"
#include "ProductInstaller/Gtk/WebContent/PIWebView.h"
#include "tests/Gtk/AccessibleTree.h"
#include "tests/Gtk/WindowFixture.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <glib-object.h>

namespace {

// A link's description has to equal its address here; the privacy one is also what the link sheet
// is opened with further down.
const std::string privacy = "http://127.0.0.1:8105/pages/privacy";
const std::string agreement = "http://127.0.0.1:8105/pages/agreement";

// A name a toolkit makes up from a class ("GtkPicture", "gtkmm__GtkOverlay") tells nothing.
bool isClassName(const std::string& name)
{
    // GLib knows a type name only once the type is registered in this process, so "GtkPicture" is
    // caught by the lookup after the class has been used. The gtkmm names are caught by their
    // prefix alone: rfind with position 0 matches only at the start. An empty name returns false,
    // which is why pictures get a check of their own for it.
    return !name.empty() && (g_type_from_name(name.c_str()) != 0 || name.rfind("gtkmm__", 0) == 0);
}

// The buttons only have to be found and described, not pressed, so the last argument of each
// action stays null.
std::shared_ptr<PIDialogBox> errorDialog()
{
    auto dialog = std::make_shared<PIDialogBox>();
    dialog->setTitle("An error occurred during installation.");
    dialog->setMessage("Please make sure you have Internet connection and try again.");
    for (const char* title : {"Try Again", "Direct Download", "Close"})
        dialog->addAction(title, "", nullptr);
    return dialog;
}

} // namespace

class AccessibilityTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // A skip in the base class only returns from the base's own SetUp, so it has to be asked
        // for here before going on.
        MainWindowTest::SetUp();
        if (IsSkipped())
            return;
        if (!accessibilityBusAvailable())
            GTEST_SKIP() << "no session bus, so no accessibility bus";
    }

    // What the window shows now, as the reader finds it.
    AccessibleNode shown()
    {
        // Frames run first, so that the tree is read after the window has taken up what the test
        // just changed.
        runFrames(window());
        std::string error;
        std::optional<AccessibleNode> tree = readAccessibleTree(error);
        // A function that returns a value cannot use ASSERT, so a failed read is recorded here and
        // an empty node goes back. Searches in that node find nothing, and the caller's own checks
        // then fail too.
        EXPECT_TRUE(tree.has_value()) << error;
        return tree.value_or(AccessibleNode{});
    }
};

// Two steps are set and read back in turn, so a bar that stayed at its first value would fail the
// second.
TEST_F(AccessibilityTest, TheProgressBarTellsItsRangeAndValueAsTheDownloadGoesOn)
{
    // The faces as the workflow shows them when a download starts and runs.
    window().showProgressPanel();
    window().showProgressBox();
    window().setStageText("Downloading");
    window().startSpotAnimation();
    struct Step {
        double value;
        std::string text;
    };
    // 12.5 and 63.0 have exact binary forms, so the value can be compared with EXPECT_EQ after its
    // way through the reader's output. The text is set separately; the test does not derive it
    // from the number.
    for (const Step& step : {Step{12.5, "12.5%"}, Step{63.0, "63.0%"}}) {
        SCOPED_TRACE(step.text);
        window().setProgressValue(step.value);
        window().setProgressText(step.text);
        // The pointers that find returns lead into this tree, so it has to be kept for as long as
        // they are used.
        AccessibleNode tree = shown();
        const AccessibleNode* bar = tree.find("progress bar", "Downloading");
        ASSERT_NE(bar, nullptr) << "a progress bar named by its stage";
        ASSERT_TRUE(bar->value.has_value()) << "read through the Value interface";
        EXPECT_EQ(bar->value->minimum, 0);
        EXPECT_EQ(bar->value->maximum, 100);
        EXPECT_EQ(bar->value->current, step.value);
        EXPECT_EQ(bar->description, step.text) << "the percentage as text";
        EXPECT_NE(tree.find("image", "Please wait"), nullptr) << "the waiting animation";
    }
    window().stopSpotAnimation();
}

TEST_F(AccessibilityTest, EachAgreementLinkIsALinkWithItsAddressThatOpensLikeAClick)
{
    AccessibleNode tree = shown();
    const std::string sentence = "By installing, you agree to the Privacy Policy and EULA";
    const AccessibleNode* text = tree.find("label", sentence);
    ASSERT_NE(text, nullptr);
    // The text is optional: a label found by name but read without any text compares unequal to
    // the sentence and fails here.
    EXPECT_EQ(text->text, sentence) << "its words can be read";
    const std::pair<std::string, std::string> links[] = {{"Privacy Policy", privacy}, {"EULA", agreement}};
    for (const auto& [name, address] : links) {
        SCOPED_TRACE(name);
        const AccessibleNode* link = tree.find("link", name);
        ASSERT_NE(link, nullptr) << "a link of its own";
        EXPECT_EQ(link->description, address);
        // The whole list is compared, so a second action beside "click" would fail as well.
        EXPECT_EQ(link->actions, std::vector<std::string>{"click"});
        EXPECT_TRUE(std::find(link->states.begin(), link->states.end(), "focusable") != link->states.end());
    }

    std::string error;
    // The press comes from the reader's process, while this one keeps its main loop running to
    // answer it.
    ASSERT_TRUE(pressAccessible("EULA", error)) << error;
    PILinkSheet* sheet = shownLinkSheet();
    ASSERT_NE(sheet, nullptr) << "the link opened in the link sheet";
    EXPECT_TRUE(hasAccessibleProperty(*sheet, GTK_ACCESSIBLE_PROPERTY_LABEL, "EULA"));
}

TEST_F(AccessibilityTest, InstallIsPressedThroughItsAction)
{
    int installs = 0;
    window().setInstallAction([&] { ++installs; });
    std::string error;
    ASSERT_TRUE(pressAccessible("Install", error)) << error;
    // A successful press says only that the reader ended well; the loop goes on until the handler
    // has counted it.
    EXPECT_TRUE(runUntil([&] { return installs == 1; }));
}

TEST_F(AccessibilityTest, NoObjectIsNamedAfterItsClassAndEveryButtonAndPictureSaysWhatItIs)
{
    TemporaryDirectory folder;
    struct Case {
        const char* face;
        std::function<void()> show;
    };
    // The cases share one window and run in this order, each starting from the face the one before
    // left. The progress face therefore first closes the link sheet, and the last case closes the
    // error dialog and stops the animation that the progress face started.
    const Case cases[] = {
        {"welcome face", [] {}},
        {"link sheet", [&] { window().openLinkSheet(*URL::fromString(privacy), "Privacy Policy"); }},
        {"progress face",
         [&] {
             window().sheets().endAllSheets(0);
             // The promotional area as the installer has it, a web view (here without a page).
             auto& promotion = *Gtk::make_managed<PIWebView>(PIMainWindow::width, PIMainWindow::promotionalHeight,
                                                             makeTestBundle(folder.path() / "Installer.app", {}));
             window().setPromotionalView(promotion, nullptr);
             window().showProgressPanel();
             window().showProgressBox();
             window().startSpotAnimation();
         }},
        {"error dialog", [&] { presenter().beginSheet(errorDialog()); }},
        {"try button",
         [&] {
             presenter().endAllSheets();
             window().stopSpotAnimation();
             window().showTryButton();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        c.show();
        // Moves the clock on by a whole fade, so that a sheet coming or going is read in its final
        // state.
        advanceClock(PISheetHost::fadeDuration);
        int buttons = 0;
        shown().forEach([&](const AccessibleNode& node) {
            EXPECT_FALSE(isClassName(node.name)) << node.role << " named " << node.name;
            // "sensitive" is the state of a control that can be used. A disabled button needs no
            // action and is not counted, though its name is still checked.
            const bool enabled = std::find(node.states.begin(), node.states.end(), "sensitive") != node.states.end();
            if (node.role == "push button" && enabled) {
                ++buttons;
                EXPECT_FALSE(node.actions.empty()) << "the button " << node.name << " cannot be pressed";
            }
            if (node.role == "image" || node.role == "icon") {
                EXPECT_FALSE(node.name.empty()) << "a picture without a name";
            }
        });
        // Without this, a face whose tree came back empty would pass, as there would be no button
        // or picture to check.
        EXPECT_GT(buttons, 0);
    }
}
