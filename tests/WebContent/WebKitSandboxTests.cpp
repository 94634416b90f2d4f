/*
 * Checks when webViewsCanStart says yes: when the sandbox program can run a command, or when
 * WebKit is told to do without its sandbox. Each test puts a shell script in the program's place,
 * asks, and compares the answer with the log or with a file the script writes to. The answer is
 * kept between calls, so the program is set anew before a different answer is expected.
 */
#include "ProductInstaller/Gtk/WebContent/WebKitSandbox.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

// Bubblewrap stand-ins: a program in the place of /usr/bin/bwrap.
class WebKitSandbox : public ::testing::Test {
protected:
    // A program set by a test would outlast it; resetting here also covers a test that failed
    // halfway.
    void TearDown() override { WebKitSandboxTesting::reset(); }

    std::filesystem::path fakeBubblewrap(const std::string& script)
    {
        const auto program = folder / "bwrap";
        writeFile(program, "#!/bin/sh\n" + script + "\n", 0755);
        WebKitSandboxTesting::setBubblewrap(program);
        return program;
    }

    TemporaryDirectory folder;
    // Takes the variable away for the test, because with it set the program is not asked at all.
    ScopedEnvironment environment{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", std::nullopt};
};

TEST_F(WebKitSandbox, WebViewsStartOnlyWhereBubblewrapCanMakeItsSandbox)
{
    struct Case {
        const char* name;
        std::string script; // empty: no program at all
        bool canStart;
    };
    const Case cases[] = {
        // What the real one does once it has made the namespaces: runs the program after "--".
        {"works", R"(while [ "$1" != "--" ]; do shift; done; shift; exec "$@")", true},
        {"refuses", "echo 'bwrap: Creating new namespace failed: Operation not permitted' >&2; exit 1", false},
        {"is killed", "kill -9 $$", false},
        {"is missing", "", false},
    };
    for (const auto& [name, script, canStart] : cases) {
        if (script.empty()) {
            WebKitSandboxTesting::setBubblewrap(folder / "no-such-bwrap");
        } else {
            fakeBubblewrap(script);
        }
        LogCapture log;
        EXPECT_EQ(webViewsCanStart(), canStart) << name;
        EXPECT_EQ(log.lines().size(), canStart ? 0u : 1u) << name;
    }
}

TEST_F(WebKitSandbox, IsAskedOnceAndNotAtAllWhenWebKitRunsWithoutIt)
{
    const auto asked = folder / "asked";
    // Each run adds one empty line, so the file's length counts the runs.
    fakeBubblewrap("echo >> '" + asked.string() + "'; exit 1");
    EXPECT_FALSE(webViewsCanStart());
    EXPECT_FALSE(webViewsCanStart());
    EXPECT_EQ(readFile(asked), "\n") << "the answer is kept";

    // Setting the program again drops the kept refusal, so the yes below has to come from the
    // variable.
    WebKitSandboxTesting::setBubblewrap(folder / "bwrap");
    environment.set("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1");
    EXPECT_TRUE(webViewsCanStart());
    EXPECT_EQ(readFile(asked), "\n") << "not asked";
}

} // namespace
