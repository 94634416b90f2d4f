/*
 * Builds the installer in a temporary folder and moves it to its target as the last step. The
 * template is copied first, then its Info.plist, pictures, certificate authority and trust list
 * are changed in the copy, and the result is packed. Every helper returns an empty string on
 * success or the failure text, and the first failure ends the work. The temporary folder goes on
 * every return path.
 */
#include "Maker/InstallerAssembly.h"

#include "Support/FolderRemoval.h"
#include "tools/Common/ToolProcess.h"

#include <cstdio>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;

// A folder made for the work, removed with everything in it at the end of the scope.
class WorkFolder {
public:
    // mkdtemp writes the chosen name into the pattern's own buffer. If it fails, path_ stays
    // empty; the caller must check for that, and the destructor then removes nothing.
    explicit WorkFolder(const fs::path& parent)
    {
        std::string pattern = (parent / ".make-installer.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~WorkFolder()
    {
        if (!path_.empty()) {
            FolderRemoval::removeTree(path_);
        }
    }
    // A copy would remove the same folder when its own scope ended.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string copyFile(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    return error ? "cannot copy " + from.string() + " to " + to.string() + ": " + error.message() : std::string();
}

// Lays the given keys over the template's: a key in both takes the new value, and the template's
// other keys stay.
std::string writeInfo(const fs::path& bundle, const PlistDictionary& keys)
{
    const fs::path file = bundle / "Contents/Info.plist";
    auto info = readPropertyListDictionary(file);
    if (!info) {
        return file.string() + ": the template's Info.plist cannot be read";
    }
    for (const auto& [key, value] : keys) {
        (*info)[key] = value;
    }
    return writePropertyListAtomically(file, *info);
}

std::string placePictures(const fs::path& resources, const InstallerPictures::Checked& pictures)
{
    for (const auto& [name, file] : pictures.pictures) {
        if (auto failure = copyFile(file, resources / name); !failure.empty()) {
            return failure;
        }
    }
    // No carousel keeps the template's own; a carousel that is present but empty removes it and
    // puts nothing in its place.
    if (!pictures.carousel) {
        return {};
    }
    // The maker's carousel takes the place of the template's, in the order given: numbered,
    // so that two pictures of the same name from different folders stay two.
    const fs::path folder = resources / "Carousel";
    std::error_code error;
    fs::remove_all(folder, error);
    if (!pictures.carousel->empty() && !fs::create_directory(folder, error)) {
        return "cannot make " + folder.string() + ": " + error.message();
    }
    int number = 0;
    for (const auto& file : *pictures.carousel) {
        // Two files both named logo.png become 1-logo.png and 2-logo.png.
        const std::string name = std::to_string(++number) + "-" + file.filename().string();
        if (auto failure = copyFile(file, folder / name); !failure.empty()) {
            return failure;
        }
    }
    return {};
}

// Starts from an empty list, so only the given keys end up in it. Once one step fails, the
// remaining keys are skipped and the first failure text is returned.
std::string writeTrustList(const fs::path& file, const std::vector<SigningKeys::TrustedKey>& keys)
{
    std::string failure = SigningKeys::writeEmptyTrustFile(file);
    for (const auto& key : keys) {
        if (failure.empty()) {
            failure = SigningKeys::addTrustedKey(file, key);
        }
    }
    return failure;
}

} // namespace

std::string assembleInstaller(const MadeInstaller& made, const MakerKit& kit, const fs::path& output)
{
    std::error_code error;
    // Made absolute so that a bare file name still has a parent folder to work in.
    const fs::path target = fs::absolute(output, error);
    // A path ending in a slash, such as "out/", has an empty file name.
    if (target.filename().empty()) {
        return output.string() + ": no file to make the installer into";
    }
    // The work folder sits beside the target because the final rename cannot cross file systems.
    WorkFolder work(target.parent_path());
    if (work.path().empty()) {
        return "cannot make a folder to work in beside " + target.string() + ": " +
               ToolProcess::systemError(target.parent_path());
    }
    const fs::path bundle = work.path() / kit.templateBundle().filename();
    // Symbolic links are copied as links rather than replaced by what they point to.
    fs::copy(kit.templateBundle(), bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        return "cannot copy the template " + kit.templateBundle().string() + ": " + error.message();
    }
    const fs::path resources = bundle / "Contents/Resources";
    std::string failure = writeInfo(bundle, made.keys.info);
    if (failure.empty()) {
        failure = placePictures(resources, made.pictures);
    }
    if (failure.empty() && made.keys.certificateAuthority) {
        failure = copyFile(*made.keys.certificateAuthority, resources / InstallerKeys::certificateAuthorityName);
    }
    if (failure.empty()) {
        failure = writeTrustList(resources / "spctl-trust.plist", made.trustedKeys);
    }
    if (!failure.empty()) {
        return failure;
    }

    // The template is stripped already; make-run packs it as it is.
    const fs::path packed = work.path() / target.filename();
    // make-run gets the path inside the work folder, so a failed packing leaves a file already at
    // the target as it was.
    if (ToolProcess::runAndWait(kit.makeRun(), {"--stripped", bundle.string(), packed.string()}) != 0) {
        return "make-run could not pack the installer (it said why above)";
    }
    // Replaces an existing file in one step, and takes the packed file out of the work folder
    // before that is removed.
    fs::rename(packed, target, error);
    return error ? "cannot put the installer at " + target.string() + ": " + error.message() : std::string();
}
