// A temporary settings folder and a controlled environment for the settings' tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/KSettings.h"

// Each test gets its own folder under /tmp and an environment in which the listed variables are
// unset, so the account running the tests has no say through them. The variables belong to the
// whole process, so SetUp saves them and TearDown puts them back.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvellan-config-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directory(root_ + "/Brannoch");
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // nullopt marks a variable that was unset, which TearDown must tell apart from one set
            // to nothing.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        // Must follow the loop, which saves and then unsets XDG_CONFIG_HOME as well.
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        std::filesystem::remove_all(root_);
    }

    std::string Folder() const { return root_ + "/Brannoch/"; }
    std::string ConfigPath() const { return Folder() + "Orvellan.conf"; }

    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    void WriteConfig(const std::string& text) const { WriteFile(ConfigPath(), text); }

    // Settings as the program's store makes its first snapshot: built-in values, the
    // defaults, the files.
    static std::unique_ptr<KSettings> LoadedStore() {
        auto store = std::make_unique<KSettings>(KSettings::Defaults());
        store->Reload();
        return store;
    }

private:
    // A test that sets a variable missing from this list would leak it into later tests.
    static constexpr const char* kVariables[] = {
        "XDG_CONFIG_HOME", "IRCSERVER", "IRCPORT", "USER",
        "IRCNAME",         "NAME",      "IRCNICK", "IRCPASSWORD",
    };
    std::string root_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};
