/*
 * Switches gettext to another language while a TestLanguage lives, and back afterwards. Both
 * constructors end in use(), which sets the environment, binds the text domain to a catalogue
 * folder and makes gettext look again; one of them first writes and compiles a catalogue. This
 * state belongs to the whole process, so two objects alive at once would override each other.
 */
#include "tests/Gtk/TestLanguage.h"

#include "ProductInstaller/Platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <fstream>

// GNU gettext's counter of catalogue changes: raising it makes every later lookup read the
// language settings again (the documented way to switch languages at run time).
extern "C" int _nl_msg_cat_cntr;

namespace {

constexpr const char* textDomain = "ProductInstaller";

// Quotes a text for a .po file: a"b becomes "a\"b", and a line break becomes the two characters
// \n.
std::string poString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::filesystem::path TestLanguage::bundleCatalogues()
{
    return std::filesystem::path(PI_BUILD_DIR) / "ProductInstaller.app/Contents/Resources/locale";
}

TestLanguage::TestLanguage(const std::string& language)
{
    use(language, bundleCatalogues());
}

TestLanguage::TestLanguage(const std::string& language, const std::map<std::string, std::string>& translations)
    : folder_(std::make_unique<TemporaryDirectory>("catalogue"))
{
    const std::filesystem::path po = folder_->path() / (language + ".po");
    {
        // The block closes the file, so its text is on disk before msgfmt reads it.
        std::ofstream out(po);
        // The entry with the empty msgid is the catalogue's header, so no translation may have an
        // empty key.
        out << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
        for (const auto& [key, value] : translations)
            out << "msgid " << poString(key) << "\nmsgstr " << poString(value) << "\n\n";
    }
    const std::filesystem::path messages = folder_->path() / "locale" / language / "LC_MESSAGES";
    std::filesystem::create_directories(messages);
    auto compiled = runProcess("/usr/bin/msgfmt", {"-o", (messages / "ProductInstaller.mo").string(), po.string()});
    EXPECT_TRUE(compiled && compiled->exitStatus == 0) << "msgfmt could not compile the test catalogue";
    use(language, folder_->path() / "locale");
}

TestLanguage::~TestLanguage()
{
    environment_.unset("LANGUAGE");
    // Rebinds before folder_ is deleted, as members are destroyed after this body.
    bindtextdomain(textDomain, bundleCatalogues().c_str());
    ++_nl_msg_cat_cntr;
}

void TestLanguage::use(const std::string& language, const std::filesystem::path& catalogues)
{
    // LANGUAGE is read only under a locale other than "C"; C.UTF-8 is on every machine.
    environment_.set("LC_ALL", "C.UTF-8");
    environment_.set("LANGUAGE", language);
    // Reads the environment, so it must follow the settings above.
    std::setlocale(LC_ALL, "");
    bindtextdomain(textDomain, catalogues.c_str());
    bind_textdomain_codeset(textDomain, "UTF-8");
    ++_nl_msg_cat_cntr;
}
