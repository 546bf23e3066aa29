#pragma once
// The open dialog of the Send command: title, filters and options of OpenDialog1.

#include <QStringList>
#include <optional>
#include <string>

class QFileDialog;

namespace zq::app {

// The dialog's filter entries as Qt takes them: the shown text, then the patterns in parentheses
// (the dialog shows only the text).
QStringList OpenDialogNameFilters();

// Sets title, filters (the first one selected), options: any file name may be typed, whether it
// exists or not; the dialog can be resized; the folder is not set by the program.
void ConfigureOpenDialog(QFileDialog& dialog);

// Runs a configured dialog modally with `start_name` as the file name; the chosen path or nullopt.
std::optional<std::string> RunOpenDialog(QFileDialog& dialog, const std::string& start_name);

}  // namespace zq::app
