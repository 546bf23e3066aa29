#pragma once
// The per-user settings store on systems without a registry: one file in the REGEDIT4 text format,
// by default ${XDG_CONFIG_HOME:-~/.config}/zq5826-flash/settings.reg.
//
// - Opening a key needs full access, as the registry's KEY_ALL_ACCESS does: the folder must exist
//   (it is created) and be writable, and the file readable. A missing key is created at once, which
//   writes the file.
// - Every change is written atomically: a temporary file beside the settings file is written and
//   flushed to the disk, then renamed over it, so a crash or a full disk leaves the old file intact.
// - A settings file that is a symbolic link stays one: the file it leads to is replaced, from its own
//   folder, and that folder is the one that must be writable.
// - A read-only settings file (no write permission for this user, or none at all) is not replaced:
//   setting a value fails.
// - A file that does not parse is kept: before the store writes a new file it copies the old bytes
//   to settings.reg.corrupt (or .corrupt.1, .corrupt.2, ...), and reads behave as for an empty key.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/reg_file.h"
#include "app/settings/registry.h"

namespace zq::app {

// The settings file of the current user; empty when no home folder is known.
std::string UserSettingsFilePath();

class FileRegistry : public RegistryStore {
 public:
  // `before_rename` runs after the temporary file is flushed and before it replaces the settings
  // file; tests use it to stop the process at that point.
  explicit FileRegistry(std::string file_path, std::function<void()> before_rename = {});
  ~FileRegistry() override;

  bool OpenKey(std::string_view path) override;
  std::optional<RegValue> QueryValue(std::string_view name) override;
  bool SetValue(std::string_view name, const RegValue& value) override;
  void CloseKey() override;

 private:
  bool WriteFileAtomically(const std::string& text);
  bool KeepCopyOf(const std::string& bytes);
  // The settings file, or the file its link leads to, exists and may not be changed.
  bool TargetIsReadOnly() const;

  std::string path_;
  std::function<void()> before_rename_;
  std::optional<RegFile> file_;
  std::string key_;  // the open key with its root; empty when no key is open
};

}  // namespace zq::app
