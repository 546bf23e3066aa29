#include "app/settings/settings.h"

#include <memory>

namespace zq::app {

std::string InvalidDataTypeText(const std::string& value_name) { return "Invalid data type for '" + value_name + "'"; }

std::string FailedToSetDataText(const std::string& value_name) { return "Failed to set data for '" + value_name + "'"; }

namespace {

// Opens the key, reads one value as text into `target` and closes the key. True when the read may go
// on (the value was text or missing, or the key could not be opened).
bool ReadOneText(RegistryStore& store, const char* name, std::string& target) {
  if (!store.OpenKey(kSettingsKeyPath)) {
    return true;
  }
  std::optional<std::string> text = std::string();
  if (auto value = store.QueryValue(name)) {
    text = TextFromValue(*value);
  }
  store.CloseKey();
  if (!text) {
    return false;
  }
  target = std::move(*text);
  return true;
}

}  // namespace

std::optional<std::string> ReadSettings(const RegistryFactory& registry, std::string& port_name,
                                        std::string& last_file_name) {
  std::unique_ptr<RegistryStore> store = registry();
  if (!store) {
    return std::nullopt;
  }
  if (!ReadOneText(*store, kPortValueName, port_name)) {
    return InvalidDataTypeText(kPortValueName);
  }
  if (!ReadOneText(*store, kLastFileValueName, last_file_name)) {
    return InvalidDataTypeText(kLastFileValueName);
  }
  return std::nullopt;
}

std::optional<std::string> WriteSettings(const RegistryFactory& registry, const std::string& port_name,
                                         const std::string& last_file_name) {
  std::unique_ptr<RegistryStore> store = registry();
  if (!store || !store->OpenKey(kSettingsKeyPath)) {
    return std::nullopt;
  }
  if (!store->SetValue(kPortValueName, MakeTextValue(port_name))) {
    return FailedToSetDataText(kPortValueName);
  }
  if (!store->SetValue(kLastFileValueName, MakeTextValue(last_file_name))) {
    return FailedToSetDataText(kLastFileValueName);
  }
  store->CloseKey();
  return std::nullopt;
}

}  // namespace zq::app
