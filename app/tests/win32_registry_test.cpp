// The settings in the Windows registry (run under Wine in a throw-away prefix): the key path below
// HKEY_CURRENT_USER, text values stored as REG_SZ with their terminating zero counted, values of other
// types, and a missing key.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/settings/registry.h"
#include "app/settings/settings.h"

namespace zq::app {
namespace {

constexpr char kProgramKey[] = "Software\\VB and VBA Settings\\ZQ5826VevurOd";
constexpr char kStartupKey[] = "Software\\VB and VBA Settings\\ZQ5826VevurOd\\Startup";

RegistryFactory UserRegistry() {
  return [] { return OpenUserRegistry(); };
}

// Each test starts without the program's key, as on a first start.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kProgramKey); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kProgramKey); }

  static bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kStartupKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  // The value as the registry holds it, read with the system's own call.
  static RegValue Stored(const char* name) {
    RegValue value;
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, kStartupKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return value;
    }
    value.data.resize(size);
    RegGetValueA(HKEY_CURRENT_USER, kStartupKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                 value.data.empty() ? nullptr : value.data.data(), &size);
    value.data.resize(size);
    value.type = type;
    return value;
  }
  static void Put(const char* name, DWORD type, const std::vector<std::uint8_t>& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kStartupKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(Win32RegistryTest, WriteStoresBothTextsAsRegSzWithTheZeroCounted) {
  ASSERT_EQ(WriteSettings(UserRegistry(), "COM12", "C:\\boards\\app.mot"), std::nullopt);
  EXPECT_EQ(Stored("Port"), MakeTextValue("COM12"));
  EXPECT_EQ(Stored("Port").data.size(), 6u);
  EXPECT_EQ(Stored("LastFile"), MakeTextValue("C:\\boards\\app.mot"));

  // Empty texts are written too: one zero byte each.
  ASSERT_EQ(WriteSettings(UserRegistry(), "", ""), std::nullopt);
  EXPECT_EQ(Stored("Port"), (RegValue{kRegSz, {0}}));
  EXPECT_EQ(Stored("LastFile"), (RegValue{kRegSz, {0}}));
}

TEST_F(Win32RegistryTest, MissingKeyIsCreatedAndReadsEmptyTexts) {
  ASSERT_FALSE(KeyExists());
  std::string port = "COM3";
  std::string file = "old.mot";
  EXPECT_EQ(ReadSettings(UserRegistry(), port, file), std::nullopt);
  EXPECT_EQ(port, "");
  EXPECT_EQ(file, "");
  EXPECT_TRUE(KeyExists());
}

TEST_F(Win32RegistryTest, ReadsTextsAndReportsOtherTypes) {
  struct Case {
    const char* what;
    DWORD port_type;
    std::vector<std::uint8_t> port_data;
    std::optional<std::string> message;
    std::string port;
    std::string file;  // "LastFile" holds "a.mot" as REG_SZ; it is read only when "Port" was text
  };
  const Case cases[] = {
      {"text", REG_SZ, {'C', 'O', 'M', '2', 0}, std::nullopt, "COM2", "a.mot"},
      {"text without its zero", REG_SZ, {'C', 'O', 'M', '4'}, std::nullopt, "COM4", "a.mot"},
      {"expandable text, not expanded", REG_EXPAND_SZ, {'%', 'P', '%', 0}, std::nullopt, "%P%", "a.mot"},
      {"empty binary reads as empty text", REG_BINARY, {}, std::nullopt, "", "a.mot"},
      {"number", REG_DWORD, {1, 0, 0, 0}, "Invalid data type for 'Port'", "keep", "keep"},
      {"binary", REG_BINARY, {0x43}, "Invalid data type for 'Port'", "keep", "keep"},
  };
  for (const Case& c : cases) {
    RegDeleteTreeA(HKEY_CURRENT_USER, kProgramKey);
    Put("Port", c.port_type, c.port_data);
    Put("LastFile", REG_SZ, {'a', '.', 'm', 'o', 't', 0});
    std::string port = "keep";
    std::string file = "keep";
    EXPECT_EQ(ReadSettings(UserRegistry(), port, file), c.message) << c.what;
    EXPECT_EQ(port, c.port) << c.what;
    EXPECT_EQ(file, c.file) << c.what;
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, kProgramKey);
  Put("LastFile", REG_DWORD, {7, 0, 0, 0});
  std::string port = "keep";
  std::string file = "keep";
  EXPECT_EQ(ReadSettings(UserRegistry(), port, file), "Invalid data type for 'LastFile'");
  EXPECT_EQ(port, "") << "a missing Port reads as empty text";
  EXPECT_EQ(file, "keep");
}

}  // namespace
}  // namespace zq::app
