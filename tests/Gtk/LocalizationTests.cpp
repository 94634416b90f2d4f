/*
 * Checks how texts are translated at run time and whether the zh_CN catalogue holds them. Each
 * window or widget test first puts a TestLanguage in place, then opens the window or hands a
 * widget or menu to localizeStrings, and reads the texts back, with their styles where these
 * matter. The catalogue test opens no window: it extracts the keys from the sources with xgettext,
 * lets msgcmp compare them with zh_CN.po, and then searches that file as plain text. The table in
 * chineseTexts serves both sides, so a changed translation has to be changed there and in the
 * catalogue together.
 */
#include "ProductInstaller/Gtk/PILinkSheet.h"
#include "ProductInstaller/Gtk/Widgets/PIButton.h"
#include "ProductInstaller/Installation/PIFailureCause.h"
#include "ProductInstaller/Localization/GtkLocalization.h"
#include "ProductInstaller/Localization/Localized.h"
#include "ProductInstaller/Platform/ChildProcess.h"
#include "tests/Gtk/TestLanguage.h"
#include "tests/Gtk/WindowFixture.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Every text the window shows, with its Simplified Chinese form.
const std::map<std::string, std::string>& chineseTexts()
{
    // The placeholders %@ stay in both columns, because the texts are looked up and searched for
    // before anything is filled in. An entry must also match zh_CN.po character for character.
    static const std::map<std::string, std::string> texts = {
        {"Install", "安装"},
        {"Launch", "启动"},
        {"Downloading", "正在下载"},
        {"Installing", "正在安装"},
        {"OK", "确定"},
        {"Privacy Policy", "隐私政策"},
        {"EULA", "最终用户许可协议"},
        {"By installing, you agree to the %@ and %@", "安装即表示您同意%@和%@"},
        {"About %@", "关于 %@"},
        {"Hide %@", "隐藏 %@"},
        {"Quit %@", "退出 %@"},
        {"Continue", "继续"},
        {"Quit", "退出"},
        {"Reinstall", "重新安装"},
        {"Close", "关闭"},
        {"Try Again", "重试"},
        {"Direct Download", "直接下载"},
    };
    return texts;
}

std::string readAll(const std::filesystem::path& path)
{
    // A file that cannot be opened yields an empty string, not an error, so a wrong path shows up
    // as texts that are not found.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The empty subclass gives these tests a suite name of their own while they keep the window
// fixture.
class LocalizationTest : public MainWindowTest {};

TEST_F(LocalizationTest, TheWindowAndTheMenuSpeakChineseUnderZhCN)
{
    TestLanguage language("zh_CN");
    for (const auto& [english, chinese] : chineseTexts())
        EXPECT_EQ(localized(english), chinese) << english;
    EXPECT_EQ(localized("A text nobody translated"), "A text nobody translated") << "a missing entry shows the key";
    // Why an installation failed: in the user's language where it is shown, in English in the log.
    const PIFailureCause full(PIFailureCause::Kind::NoSpace, "/home/user");
    EXPECT_EQ(full.line(), "/home/user 中没有足够的空间。");
    EXPECT_EQ(full.logLine(), "There is not enough space in /home/user.");
    EXPECT_EQ(PIFailureCause(PIFailureCause::Kind::SignatureRejected).line(), "程序包的签名未被接受。");

    // The window is opened with the language already in place, since the texts read below are
    // expected in Chinese without a further call.
    open(configuration());
    EXPECT_EQ(window().installButton().title(), "安装");
    EXPECT_EQ(window().tryButton().title(), "安装");
    EXPECT_EQ(window().downloadLabell().get_text(), "正在下载");
    // The sentence is put together from three entries: the two %@ of 安装即表示您同意%@和%@ are replaced by
    // 隐私政策 and 最终用户许可协议.
    EXPECT_EQ(window().messageTextView().get_text(), "安装即表示您同意隐私政策和最终用户许可协议");
    EXPECT_TRUE(hasAccessibleProperty(window().installButton(), GTK_ACCESSIBLE_PROPERTY_LABEL, "安装"));

    // A set is enough here: the order of the items does not matter, and further items in the menu
    // do not fail the test.
    std::set<std::string> labels;
    for (const auto& [label, action] : PIMainMenu::items(menu().menu()))
        labels.insert(label);
    for (const char* expected : {"关于 Demo Installer", "隐藏 Demo Installer", "退出 Demo Installer", "产品主页",
                                 "帮助", "许可协议", "隐私政策", "直接下载"})
        EXPECT_TRUE(labels.count(expected)) << expected;

    // The caller passes the sheet's title already translated; the OK button's title is the sheet's
    // own, and that is what is checked.
    window().openLinkSheet(*URL::fromString("http://127.0.0.1:8105/pages/privacy"), localized("Privacy Policy"));
    EXPECT_EQ(window().linkSheet()->okButton().title(), "确定");
}

TEST_F(LocalizationTest, LabelsButtonsAndFieldsKeepTheirTextAttributes)
{
    // A made-up language with its own small table keeps this test independent of the real
    // catalogue.
    TestLanguage language("xx", {{"Bold and red", "Gras et rouge"},
                                 {"Name", "Nom"},
                                 {"Your name", "Votre nom"},
                                 {"Press", "Appuyer"},
                                 {"Pressed", "Appuyé"},
                                 {"Hint", "Astuce"}});

    // A label whose first word is bold and red: the translation is bold and red throughout.
    Gtk::Label marked;
    // The markup splits the label into runs with different attributes, yet the table's key is the
    // plain text without tags, "Bold and red".
    marked.set_markup("<b><span foreground=\"red\">Bold</span></b> and red");
    localizeStrings(marked);
    EXPECT_EQ(marked.get_text(), "Gras et rouge");
    bool bold = false;
    bool red = false;
    Pango::AttrList attributes = marked.get_attributes();
    // The caller owns the iterator and has to destroy it; it starts on the first run of equal
    // attributes. The local attribute list keeps what it walks over alive until then.
    PangoAttrIterator* iterator = pango_attr_list_get_iterator(attributes.gobj());
    int start = 0;
    int end = 0;
    pango_attr_iterator_range(iterator, &start, &end);
    EXPECT_EQ(start, 0);
    // "Gras et rouge" is 13 bytes long. Had the style kept its old range, the first run would end
    // at 4, after "Bold". Pango may report an end far beyond the text for an open range, hence "at
    // least" and not "equal".
    EXPECT_GE(end, static_cast<int>(std::string("Gras et rouge").size())) << "over the whole translation";
    // The result is null when the run has no weight, which leaves the flag false and fails the
    // check below instead of crashing. The attribute belongs to the iterator, so it is read before
    // the iterator is destroyed.
    if (auto* weight = reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(iterator, PANGO_ATTR_WEIGHT)))
        bold = weight->value == PANGO_WEIGHT_BOLD;
    // Pango colour channels have 16 bits, so full red is 0xFFFF and not 0xFF.
    if (auto* color = reinterpret_cast<PangoAttrColor*>(pango_attr_iterator_get(iterator, PANGO_ATTR_FOREGROUND)))
        red = color->color.red == 0xFFFF && color->color.green == 0;
    pango_attr_iterator_destroy(iterator);
    EXPECT_TRUE(bold);
    EXPECT_TRUE(red);

    // An empty field stays empty; its placeholder is translated from its own text.
    Gtk::Entry empty;
    empty.set_placeholder_text("Your name");
    localizeStrings(empty);
    EXPECT_EQ(empty.get_text(), "");
    EXPECT_EQ(empty.get_placeholder_text(), "Votre nom");
    // Text already in the field is treated as a key as well: "Name" becomes "Nom".
    Gtk::Entry filled;
    filled.set_text("Name");
    localizeStrings(filled);
    EXPECT_EQ(filled.get_text(), "Nom");

    // A custom button: tooltip, title and alternate title, each keeping its style.
    PIButton button;
    PITextAttributes style;
    style.bold = true;
    style.fontSize = 16;
    style.color = Gdk::RGBA(1, 0, 0, 1);
    button.setAttributedTitle({"Press", style});
    button.setAttributedAlternateTitle({"Pressed", style});
    button.setToolTip("Hint");
    localizeStrings(button);
    // Comparing whole attributed strings checks the words and the style at once; a translation
    // that lost the bold, the size or the colour would be unequal.
    EXPECT_EQ(button.attributedTitle(), (PIAttributedString{"Appuyer", style}));
    EXPECT_EQ(button.attributedAlternateTitle(), (PIAttributedString{"Appuyé", style}));
    EXPECT_EQ(button.toolTip(), "Astuce");

    Gtk::Button plain("Press");
    plain.set_tooltip_text("Hint");
    localizeStrings(plain);
    EXPECT_EQ(plain.get_label(), "Appuyer");
    EXPECT_EQ(plain.get_tooltip_text(), "Astuce");
}

TEST_F(LocalizationTest, AMenuIsLocalizedAtEveryDepth)
{
    // The tree built below is File > Recent > Older > Last year, four levels deep, with Quit in a
    // section next to File. "Not translated" is left out of the table on purpose, to show that it
    // keeps its text.
    TestLanguage language("xx", {{"File", "Fichier"},
                                 {"Recent", "Récents"},
                                 {"Older", "Plus anciens"},
                                 {"Last year", "L'an dernier"},
                                 {"Quit", "Quitter"}});
    auto deepest = Gio::Menu::create();
    deepest->append("Last year", "app.last-year");
    auto third = Gio::Menu::create();
    third->append_submenu("Older", deepest);
    auto second = Gio::Menu::create();
    second->append_submenu("Recent", third);
    second->append("Not translated", "app.other");
    auto top = Gio::Menu::create();
    top->append_submenu("File", second);
    auto section = Gio::Menu::create();
    section->append("Quit", "app.quit");
    top->append_section(section);

    localizeStrings(top);
    std::vector<std::string> labels;
    for (const auto& [label, action] : PIMainMenu::items(top))
        labels.push_back(label);
    // The list holds the items that carry an action, in menu order and with submenus and sections
    // opened up. The titles Fichier, Récents and Plus anciens are therefore absent and are read
    // separately below.
    EXPECT_EQ(labels, (std::vector<std::string>{"L'an dernier", "Not translated", "Quitter"}));
    auto itemLabel = [](const Glib::RefPtr<Gio::MenuModel>& menu, int index) {
        auto label = menu->get_item_attribute(index, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        return Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get();
    };
    EXPECT_EQ(itemLabel(top, 0), "Fichier");
    EXPECT_EQ(itemLabel(second, 0), "Récents");
    EXPECT_EQ(itemLabel(third, 0), "Plus anciens");
    // The comparison is by object, so a rebuilt submenu with the same texts would fail. Code that
    // holds on to a submenu sees the translated labels for this reason.
    EXPECT_EQ(top->get_item_link(0, Gio::MenuModel::Link::SUBMENU), second) << "the same menus, changed in place";
}

TEST(Catalogue, TranslatesEveryTextTheInstallerLooksUp)
{
    // Every literal key given to localized(...) or marked localizable(...) in the installer's
    // sources.
    TemporaryDirectory folder;
    // Both keywords have to be named, as xgettext does not know these functions by itself. A
    // further function that takes keys would need a keyword here, or its texts would escape the
    // check.
    std::vector<std::string> arguments = {"--language=C++",
                                          "--keyword=localized",
                                          "--keyword=localizable",
                                          "--from-code=UTF-8",
                                          "--omit-header",
                                          "-o",
                                          (folder / "keys.pot").string()};
    // PI_SOURCE_DIR is joined to the path as adjacent string literals, so it has to be defined as
    // a literal itself.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PI_SOURCE_DIR "/ProductInstaller")) {
        if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
            arguments.push_back(entry.path().string());
    }
    auto extracted = runProcess("/usr/bin/xgettext", arguments);
    // Without a complete key file the comparison below would prove nothing, so the test stops
    // here.
    ASSERT_TRUE(extracted && extracted->exitStatus == 0);
    // msgcmp fails for a key the catalogue lacks; it names the key.
    ProcessOptions options;
    options.outputFile = folder / "msgcmp.txt";
    // The output file is created empty beforehand, so it exists when the process starts and when
    // readAll prints it in the failure message.
    std::ofstream(*options.outputFile).close();
    auto compared =
        runProcess("/usr/bin/msgcmp",
                   {PI_SOURCE_DIR "/ProductInstaller/Localization/po/zh_CN.po", (folder / "keys.pot").string()},
                   options);
    // Whether msgcmp ran at all is asserted first, because the next line reads its exit status.
    ASSERT_TRUE(compared);
    EXPECT_EQ(compared->exitStatus, 0) << "keys without a zh_CN text:\n" << readAll(*options.outputFile);

    // And the texts the window's layout carries.
    const std::string catalogue = readAll(PI_SOURCE_DIR "/ProductInstaller/Localization/po/zh_CN.po");
    // The search wants msgid on one line and msgstr on the next, for instance msgid "Install"
    // followed by msgstr "安装". An entry wrapped over several lines, or with a comment between the
    // two, is not found even if its meaning is the same.
    for (const auto& [english, chinese] : chineseTexts())
        EXPECT_NE(catalogue.find("msgid \"" + english + "\"\nmsgstr \"" + chinese + "\""), std::string::npos)
            << english;
    // For these longer texts the key alone is looked for; the wording of the translation is not
    // compared.
    for (const char* key :
         {"Your installer is running now. Please click to start it.", "Installation still in progress",
          "Are you sure you want to quit before the process is completed?",
          "Unable to install it to the application directory, please change the installation path.",
          "You've installed %@. Please reinstall or launch directly this software.",
          "Please exit the %@ before reinstalling. If failed to launch, please go and find %@ in Applications.",
          "An error occurred during installation.", "Please make sure you have Internet connection and try again."})
        EXPECT_NE(catalogue.find(std::string("msgid \"") + key + "\""), std::string::npos) << key;
}
