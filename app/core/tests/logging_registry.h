#pragma once
// A settings store in memory for tests: logs each operation into a list, and can refuse to store
// values.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/memory_registry.h"

namespace zq::app::testing {

class LoggingRegistry : public MemoryRegistry {
 public:
  // `refuse_writes` is read at each write, so a test can change it between passes.
  LoggingRegistry(std::shared_ptr<Keys> keys, std::vector<std::string>& log, const bool& refuse_writes)
      : MemoryRegistry(std::move(keys)), m_log(log), m_refuse(refuse_writes) {}
  bool OpenKey(std::string_view path) override {
    m_log.push_back("open " + std::string(path));
    return MemoryRegistry::OpenKey(path);
  }
  std::optional<RegValue> QueryValue(std::string_view name) override {
    m_log.push_back("read " + std::string(name));
    return MemoryRegistry::QueryValue(name);
  }
  bool SetValue(std::string_view name, const RegValue& value) override {
    m_log.push_back("write " + std::string(name));
    return !m_refuse && MemoryRegistry::SetValue(name, value);
  }
  void CloseKey() override { m_log.push_back("close"); }
  ~LoggingRegistry() override { m_log.push_back("release"); }

 private:
  std::vector<std::string>& m_log;
  const bool& m_refuse;
};

}  // namespace zq::app::testing
