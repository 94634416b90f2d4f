/*
 * Reads name=value lines from a one-file installer's header and uses two of them to cut out and
 * unpack the payload behind it.
 */
#include "tests/Shipping/RunFileContents.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

std::string runFileHeaderValue(const std::filesystem::path& file, const std::string& name)
{
    for (const auto& line : readLines(file)) {
        if (line.starts_with(name + "=")) {
            return line.substr(name.size() + 1);
        }
    }
    return {};
}

void unpackRunFile(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    ProcessOptions options;
    options.discardStandardError = true;
    // $2 is the line the payload starts on and $3 the decompressor's size. With $3 at 1000, the
    // first 1000 payload bytes become xzdec and the archive starts at byte 1001, since tail counts
    // from 1. xzdec is removed last, leaving only the bundle's files.
    const std::string script = "tail -n +$2 \"$1\" | head -c $3 > \"$4/xzdec\" && chmod 700 \"$4/xzdec\" && "
                               "tail -n +$2 \"$1\" | tail -c +$(($3 + 1)) | \"$4/xzdec\" | tar -xf - -C \"$4\" && "
                               "rm \"$4/xzdec\"";
    std::filesystem::create_directories(folder);
    auto result = runProcess("/bin/sh",
                             {"-c", script, "sh", file.string(), runFileHeaderValue(file, "pi_run_payload_line"),
                              runFileHeaderValue(file, "pi_run_decompressor_bytes"), folder.string()},
                             options);
    ASSERT_TRUE(result && result->succeeded()) << "cannot unpack " << file;
}
