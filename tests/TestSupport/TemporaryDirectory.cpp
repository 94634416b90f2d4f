/*
 * Gives a test a folder of its own that is removed with the object, plus helpers to write and read
 * files and check their modes.
 */
#include "tests/TestSupport/TemporaryDirectory.h"

#include "Support/FolderRemoval.h"
#include "Support/StandardFolders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

TemporaryDirectory::TemporaryDirectory(const std::string& prefix)
{
    // mkdtemp replaces the X's in place, so afterwards the pattern is the path.
    std::string pattern = (StandardFolders::temporary() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    // Tests may leave read-only folders behind.
    FolderRemoval::removeTree(path_);
}

void writeFile(const std::filesystem::path& path, const std::string& contents, unsigned mode)
{
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner block closes the stream before the mode is set, so even a read-only mode comes
        // after the contents are written.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
    }
    ::chmod(path.c_str(), mode);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat status {};
    // lstat reports a symbolic link itself, not its target; a missing path gives 0.
    if (::lstat(path.c_str(), &status) != 0) {
        return 0;
    }
    return status.st_mode & 07777;
}
