// A clean registry and configuration for each settings or hotkeys test, with
// the configuration file in the test's own directory.
#pragma once

#include "callback/callback.h"
#include "hotkeys/hotkeys.h"
#include "settings/config_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

inline void ResetRegistryAndConfig() {
    RegisteredMods.clear();
    DrawCallbackOwners.clear();
    ConfigCallbackOwners.clear();
    HotkeyCallbackOwners.clear();
    HotkeysReset();
    if (OrvelConsoleConfig) {
        free(OrvelConsoleConfig->file_buffer);
        delete OrvelConsoleConfig;
        OrvelConsoleConfig = nullptr;
    }
    config_file_ops = &kPlatformConfigFileOps;
}

class SettingsTest : public testing::Test {
  protected:
    void SetUp() override {
        ResetRegistryAndConfig();
        dir_ = TestDirectory();
        dll_dir_ = std::make_unique<ScopedDllDir>(dir_);
    }
    void TearDown() override {
        ResetRegistryAndConfig();
        dll_dir_.reset();
    }

    std::string ConfigPath() const { return dir_ + "OrvelConsoleConfig.txt"; }
    void WriteConfig(const std::string& bytes) {
        FILE* file = fopen(ConfigPath().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    std::string ConfigText() const { return ReadFileBytes(ConfigPath()); }
    // A later start of the game: the file is read again.
    void Restart() {
        ResetRegistryAndConfig();
    }

    std::string dir_;
    std::unique_ptr<ScopedDllDir> dll_dir_;
};
