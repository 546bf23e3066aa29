// The settings store on Windows: the registry under HKEY_CURRENT_USER.

#include <windows.h>

#include <memory>
#include <string>

#include "app/settings/registry.h"

namespace zq::app {

namespace {

class Win32Registry : public RegistryStore {
 public:
  ~Win32Registry() override { CloseKey(); }

  bool OpenKey(std::string_view path) override {
    CloseKey();
    const std::string below_root(KeyPathBelowRoot(path));
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LONG rc = ::RegCreateKeyExA(HKEY_CURRENT_USER, below_root.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (rc != ERROR_SUCCESS) return false;
    key_ = key;
    return true;
  }

  std::optional<RegValue> QueryValue(std::string_view name) override {
    if (key_ == nullptr) return std::nullopt;
    const std::string value_name(name);
    RegValue value;
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG rc = ::RegQueryValueExA(key_, value_name.c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between the two calls; ask again with the new size until it fits.
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
      value.data.resize(size);
      rc = ::RegQueryValueExA(key_, value_name.c_str(), nullptr, &type,
                              value.data.empty() ? nullptr : value.data.data(), &size);
      if (rc == ERROR_SUCCESS) {
        value.data.resize(size);
        value.type = type;
        return value;
      }
    }
    // A missing value, or one that cannot be read, reads as missing.
    return std::nullopt;
  }

  bool SetValue(std::string_view name, const RegValue& value) override {
    if (key_ == nullptr) return false;
    const std::string value_name(name);
    return ::RegSetValueExA(key_, value_name.c_str(), 0, value.type, value.data.empty() ? nullptr : value.data.data(),
                            static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
  }

  void CloseKey() override {
    if (key_ != nullptr) {
      ::RegCloseKey(key_);
      key_ = nullptr;
    }
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::unique_ptr<RegistryStore> OpenUserRegistry() { return std::make_unique<Win32Registry>(); }

}  // namespace zq::app
