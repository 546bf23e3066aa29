#pragma once
// Settings > "Fast and verified...": whether File > Send uses the extended writer program (the
// contents at a higher bit rate, then a verify of the flash memory against the image) and at which
// rate. The choice lives in the settings key beside "Port" and "LastFile", as "FastWriter" (REG_DWORD
// 0 or 1) and "BitRate" (REG_DWORD). Missing values mean off at 500000 bit/s, so settings stored
// without them keep the default writer's run.

#include <optional>
#include <string>
#include <vector>

#include "app/settings/registry.h"

namespace zq::app {

inline constexpr char kFastWriterValueName[] = "FastWriter";
inline constexpr char kBitRateValueName[] = "BitRate";
// The rate offered first. The rates are offered for the board's clock (link::kBoardClockHz).
inline constexpr int kDefaultFastBitRate = 500000;

struct FastWriterChoice {
  bool enabled = false;
  int bit_rate = kDefaultFastBitRate;
  friend bool operator==(const FastWriterChoice&, const FastWriterChoice&) = default;
};

// The rates the dialog offers: the standard rates that a board at link::kBoardClockHz makes within
// the writer's tolerance, lowest first.
std::vector<int> FastBitRates();

// The stored choice. A missing value, a value of another type or size, or a rate of 0 gives the
// default of that part; a rate that the list does not offer (stored by hand) is kept, and a run
// refuses it with its message when the board cannot make it.
FastWriterChoice ReadFastWriter(const RegistryFactory& registry);
// Stores both values; the failure text ("Failed to set data for 'FastWriter'") when one could not be
// stored, nullopt when done (or when the key cannot be opened: then nothing is stored, as for the
// other settings).
std::optional<std::string> WriteFastWriter(const RegistryFactory& registry, const FastWriterChoice& choice);

// What the dialog shows: the check box, the rates and the one selected (the stored rate, added to
// the list in its place when the list lacks it).
struct FastWriterForm {
  bool enabled = false;
  std::vector<int> rates;
  int selected = 0;
};
FastWriterForm FormFor(const FastWriterChoice& choice);
// The dialog's state when the user pressed OK.
struct FastWriterAnswer {
  bool enabled = false;
  int selected = 0;  // index into FastWriterForm::rates
};
// The choice that OK stores from the dialog's state; nullopt for an index outside the list.
std::optional<FastWriterChoice> ChoiceFrom(const FastWriterForm& form, const FastWriterAnswer& answer);

}  // namespace zq::app
