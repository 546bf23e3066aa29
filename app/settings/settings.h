#pragma once
// The two remembered settings, the port name and the last file name: read once at start-up and
// written when the main window closes.

#include <optional>
#include <string>

#include "app/settings/registry.h"

namespace zq::app {

// Where the settings live below the per-user root, and the names of the two text values.
inline constexpr char kSettingsKeyPath[] = "\\Software\\VB and VBA Settings\\ZQ5826VevurOd\\Startup";
inline constexpr char kPortValueName[] = "Port";
inline constexpr char kLastFileValueName[] = "LastFile";

// The failure texts of the settings store, with the value's name in quotes.
std::string InvalidDataTypeText(const std::string& value_name);  // "Invalid data type for 'Port'"
std::string FailedToSetDataText(const std::string& value_name);  // "Failed to set data for 'Port'"

// Reads "Port" into port_name, then "LastFile" into last_file_name, each through its own open of the
// key (created when missing). A read replaces the variable (a missing value gives empty text); a key
// that cannot be opened leaves the variable as it is. A value that is not text stops the read there
// and gives the text to show; nullopt when nothing needs reporting.
std::optional<std::string> ReadSettings(const RegistryFactory& registry, std::string& port_name,
                                        std::string& last_file_name);

// Writes "Port" and then "LastFile" as text values, both always, even when empty. A key that cannot
// be opened writes nothing and reports nothing. A value that cannot be stored stops the write there
// and gives the text to show; nullopt when the write is done (or silently skipped).
std::optional<std::string> WriteSettings(const RegistryFactory& registry, const std::string& port_name,
                                         const std::string& last_file_name);

}  // namespace zq::app
