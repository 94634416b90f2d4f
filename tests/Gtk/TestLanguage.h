#pragma once

#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

// Makes the installer's texts come from a language's catalogue while it lives: the installer
// bundle's own (zh_CN, built with the installer) or one written by the test from its
// translations. Afterwards the texts are English again.
class TestLanguage {
public:
    // A language of the built installer bundle.
    explicit TestLanguage(const std::string& language);
    // A language made for the test: its catalogue holds exactly these translations.
    TestLanguage(const std::string& language, const std::map<std::string, std::string>& translations);
    ~TestLanguage();
    TestLanguage(const TestLanguage&) = delete;
    TestLanguage& operator=(const TestLanguage&) = delete;

    // The folder that holds <language>/LC_MESSAGES/ProductInstaller.mo of the built bundle.
    static std::filesystem::path bundleCatalogues();

private:
    void use(const std::string& language, const std::filesystem::path& catalogues);

    ScopedEnvironment environment_;
    std::unique_ptr<TemporaryDirectory> folder_;
};
