// demo-packager: packs an application bundle the three ways the installer unpacks.
//
//   demo-packager zip APP OUTPUT   a zip archive holding APP (entries "Demo.app/…")
//   demo-packager dmg APP OUTPUT   an ISO 9660 image (Rock Ridge) holding APP at its top level
//   demo-packager pkg APP OUTPUT   a xar flat package: Distribution, and a component
//                                  "<name>.pkg/" with PackageInfo and a gzip-compressed cpio
//                                  Payload holding ./Applications/APP
//
// Modes, times and symbolic links are kept. Exit 0 on success, 1 with a message otherwise.

#include "Support/Bundle.h"
#include "demo/common/XmlText.h"
#include "demo/packager/BundleArchive.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>

namespace {

// Returns the exit status 1, so that a caller can report and leave in one statement.
int fail(const std::string& message)
{
    std::cerr << "demo-packager: " << message << "\n";
    return 1;
}

// Turns the outcome of an archive into an exit status. The add calls before it go unchecked in
// this program, because the archive remembers its first failure and finish then returns false.
int finish(BundleArchive& archive)
{
    if (!archive.finish()) {
        return fail(archive.error());
    }
    return 0;
}

// What PackageInfo states about the payload: `files` counts folders and links as well, `bytes`
// adds up regular files only.
struct PayloadSize {
    unsigned long files = 0;
    unsigned long long bytes = 0;
};

// Walks everything below the bundle without entering linked folders. An error while stepping ends
// the walk, and the totals reached so far are returned.
PayloadSize measure(const std::filesystem::path& app)
{
    PayloadSize size;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(app, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        ++size.files;
        // is_regular_file follows links, so a link to a file has to be excluded or its target's
        // size would be added again.
        if (it->is_regular_file(error) && !it->is_symlink(error)) {
            size.bytes += it->file_size(error);
        }
    }
    return size;
}

// Works in two stages, because the Payload is itself an archive: the bundle is first packed into a
// temporary cpio file, which then goes into the xar package as one entry beside the two XML
// documents that describe it.
int flatPackage(const std::filesystem::path& app, const std::filesystem::path& output)
{
    auto bundle = Bundle::open(app);
    // A bundle that cannot be opened and one without an identifier end in the same message, as
    // both leave the optional empty.
    auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
    if (!identifier) {
        return fail(app.string() + ": no application bundle with a CFBundleIdentifier");
    }
    // A missing short version becomes "1.0", and a missing build number takes whatever version was
    // settled on here.
    const std::string version = bundle->stringForInfoDictionaryKey("CFBundleShortVersionString").value_or("1.0");
    const std::string build = bundle->stringForInfoDictionaryKey("CFBundleVersion").value_or(version);
    // "Demo.app" gives the component "demo.pkg". The lambda takes unsigned char because tolower is
    // undefined for negative char values.
    std::string component = app.stem().string();
    std::transform(component.begin(), component.end(), component.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    component += ".pkg";
    const std::string appName = app.filename().string();

    // For the output "out/Demo.pkg" this is "out/Demo.pkg.payload", a working file that is deleted
    // at the end.
    const std::filesystem::path payload = output.string() + ".payload";
    {
        // The payload gets its final name only in finish, so this archive must be finished before
        // the package below can read the file. If it fails, the function leaves before the package
        // is begun.
        BundleArchive archive(BundleArchive::Format::CpioGzip, payload);
        // addTree makes entries for its source and what lies below it, not for the folders above,
        // so these two are added by hand.
        archive.addFolder(".");
        archive.addFolder("./Applications");
        archive.addTree(app, "./Applications/" + appName);
        if (int status = finish(archive); status != 0) {
            return status;
        }
    }

    const auto size = measure(app);
    const std::string id = escapeXmlText(*identifier);
    // The size is rounded up to whole kilobytes: 1024 bytes give 1, 1025 give 2 and an empty
    // bundle gives 0. Each value taken from the bundle is escaped, since a name such as "A&B"
    // would otherwise break the XML.
    const std::string packageInfo = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                    "<pkg-info format-version=\"2\" identifier=\"" +
                                    id + "\" version=\"" + escapeXmlText(version) +
                                    "\" install-location=\"/\" auth=\"root\">\n"
                                    "    <payload numberOfFiles=\"" +
                                    std::to_string(size.files + 2) + "\" installKBytes=\"" +
                                    std::to_string((size.bytes + 1023) / 1024) +
                                    "\"/>\n"
                                    "    <bundle path=\"./Applications/" +
                                    escapeXmlText(appName) + "\" id=\"" + id + "\" CFBundleShortVersionString=\"" +
                                    escapeXmlText(version) + "\" CFBundleVersion=\"" + escapeXmlText(build) +
                                    "\"/>\n"
                                    "</pkg-info>\n";
    // The text after "#" names the component folder inside the package, so it has to match the
    // name passed to addFolder below. The identifier ties the choice to its pkg-ref and is the
    // same one as in PackageInfo.
    const std::string distribution = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                     "<installer-gui-script minSpecVersion=\"1\">\n"
                                     "    <title>" +
                                     escapeXmlText(app.stem().string()) +
                                     "</title>\n"
                                     "    <options customize=\"never\" require-scripts=\"false\"/>\n"
                                     "    <choices-outside-ui>\n"
                                     "        <line choice=\"default\"/>\n"
                                     "    </choices-outside-ui>\n"
                                     "    <choice id=\"default\">\n"
                                     "        <pkg-ref id=\"" +
                                     id +
                                     "\"/>\n"
                                     "    </choice>\n"
                                     "    <pkg-ref id=\"" +
                                     id + "\" version=\"" + escapeXmlText(version) + "\" onConclusion=\"none\">#" +
                                     escapeXmlText(component) +
                                     "</pkg-ref>\n"
                                     "</installer-gui-script>\n";

    // The payload is compressed already; the package stores its entries as they are.
    BundleArchive archive(BundleArchive::Format::Xar, output, "xar:compression=none");
    archive.addFile("Distribution", distribution);
    // The folder entry comes before the two entries stored in it.
    archive.addFolder(component);
    archive.addFile(component + "/PackageInfo", packageInfo);
    archive.addTree(payload, component + "/Payload");
    int status = finish(archive);
    std::error_code error;
    // The working file goes whether or not the package succeeded. Its own error code is ignored,
    // so a failed deletion does not change the exit status.
    std::filesystem::remove(payload, error);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return fail("usage: demo-packager zip|dmg|pkg APP OUTPUT");
    }
    const std::string kind = argv[1];
    // With absolute paths the messages show the full location, and an output given as a bare file
    // name still has a parent folder.
    const std::filesystem::path app = std::filesystem::absolute(argv[2]);
    const std::filesystem::path output = std::filesystem::absolute(argv[3]);
    std::error_code error;
    // The extension is compared exactly, so "Demo.APP" is refused. So is "Demo.app/", whose file
    // name is empty after the slash.
    if (!std::filesystem::is_directory(app, error) || app.extension() != ".app") {
        return fail(app.string() + ": not an application bundle");
    }
    const std::string appName = app.filename().string();
    if (kind == "zip") {
        BundleArchive archive(BundleArchive::Format::Zip, output);
        archive.addTree(app, appName);
        return finish(archive);
    }
    if (kind == "dmg") {
        // For "Demo.app" the options read "iso9660:volume-id=Demo,iso9660:rockridge=strict". Rock
        // Ridge is what carries the modes, long names and symbolic links that plain ISO 9660 has
        // no place for.
        BundleArchive archive(BundleArchive::Format::Iso9660, output,
                              "iso9660:volume-id=" + app.stem().string() + ",iso9660:rockridge=strict");
        archive.addTree(app, appName);
        return finish(archive);
    }
    if (kind == "pkg") {
        return flatPackage(app, output);
    }
    return fail("unknown package kind " + kind + " (zip, dmg or pkg)");
}
