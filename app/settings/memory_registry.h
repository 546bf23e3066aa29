#pragma once
// A settings store held in memory, shared by the registry objects made from one factory. The picture
// step uses it so that it never touches the user's settings; tests use it where files do not matter.

#include <map>
#include <memory>
#include <string>

#include "app/settings/registry.h"

namespace zq::app {

class MemoryRegistry : public RegistryStore {
 public:
  // key path (below the root) -> value name -> value
  using Keys = std::map<std::string, std::map<std::string, RegValue>>;

  explicit MemoryRegistry(std::shared_ptr<Keys> keys) : m_keys(std::move(keys)) {}

  bool OpenKey(std::string_view path) override {
    m_key = std::string(KeyPathBelowRoot(path));
    (*m_keys)[m_key];
    return true;
  }
  std::optional<RegValue> QueryValue(std::string_view name) override {
    const auto& values = (*m_keys)[m_key];
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool SetValue(std::string_view name, const RegValue& value) override {
    (*m_keys)[m_key][std::string(name)] = value;
    return true;
  }
  void CloseKey() override {}

  // A factory whose registry objects all see the same keys.
  static RegistryFactory Factory(std::shared_ptr<Keys> keys) {
    return [keys] { return std::make_unique<MemoryRegistry>(keys); };
  }

 private:
  std::shared_ptr<Keys> m_keys;
  std::string m_key;
};

}  // namespace zq::app
