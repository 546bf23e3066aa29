/*
 * Carries the fast writer's choice between the settings key and the dialog. A read gives a choice,
 * FormFor turns it into a rate list with an index, ChoiceFrom turns the answered index back into a
 * rate, and a write stores the result. Nothing is kept between the calls, so ChoiceFrom needs the
 * same form that the dialog showed.
 */
#include "app/core/fast_writer.h"

#include <algorithm>
#include <memory>

#include "app/settings/settings.h"
#include "link/extended.h"

namespace zq::app {
namespace {

// Standard rates of serial ports and of the H8 boards' own software.
constexpr int kStandardRates[] = {9600,   14400,  19200,  28800,  31250,  38400,  57600,  62500,  76800,
                                  100000, 115200, 125000, 230400, 250000, 460800, 500000, 921600, 1000000};

// The bytes 20 A1 07 00 give 0x0007A120, which is 500000. The top byte is widened to unsigned
// before its shift, because 0x80 or more shifted by 24 would not fit an int.
std::optional<std::uint32_t> DwordOf(const RegValue& value) {
  if (value.type != kRegDword || value.data.size() != 4) return std::nullopt;
  // REG_DWORD is little-endian.
  return static_cast<std::uint32_t>(value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                    (static_cast<std::uint32_t>(value.data[3]) << 24));
}

RegValue DwordValue(std::uint32_t n) {
  return {kRegDword,
          {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
           static_cast<std::uint8_t>(n >> 24)}};
}

}  // namespace

std::vector<int> FastBitRates() {
  std::vector<int> rates;
  // The table ascends and the filter keeps its order; the binary search in FormFor depends on
  // that, so a new rate must go in at its sorted place.
  for (const int rate : kStandardRates) {
    if (link::SettingFor(link::kBoardClockHz, rate)) rates.push_back(rate);
  }
  return rates;
}

FastWriterChoice ReadFastWriter(const RegistryFactory& registry) {
  FastWriterChoice choice;
  std::unique_ptr<RegistryStore> store = registry ? registry() : nullptr;
  if (!store || !store->OpenKey(kSettingsKeyPath)) return choice;
  if (const auto value = store->QueryValue(kFastWriterValueName)) {
    if (const auto n = DwordOf(*value)) choice.enabled = *n != 0;
  }
  if (const auto value = store->QueryValue(kBitRateValueName)) {
    const auto n = DwordOf(*value);
    // A rate above 0x7FFFFFFF does not fit an int and leaves the default, as 0 does.
    if (n && *n > 0 && *n <= 0x7FFFFFFF) choice.bit_rate = static_cast<int>(*n);
  }
  store->CloseKey();
  return choice;
}

std::optional<std::string> WriteFastWriter(const RegistryFactory& registry, const FastWriterChoice& choice) {
  std::unique_ptr<RegistryStore> store = registry ? registry() : nullptr;
  if (!store || !store->OpenKey(kSettingsKeyPath)) return std::nullopt;
  if (!store->SetValue(kFastWriterValueName, DwordValue(choice.enabled ? 1 : 0))) {
    return FailedToSetDataText(kFastWriterValueName);
  }
  if (!store->SetValue(kBitRateValueName, DwordValue(static_cast<std::uint32_t>(choice.bit_rate)))) {
    return FailedToSetDataText(kBitRateValueName);
  }
  store->CloseKey();
  return std::nullopt;
}

FastWriterForm FormFor(const FastWriterChoice& choice) {
  FastWriterForm form;
  form.enabled = choice.enabled;
  form.rates = FastBitRates();
  // Finds the first rate not below the stored one. A stored 300000 is not in the table, so it goes
  // in just before the first larger rate. The insert may move the vector's storage, hence its
  // returned iterator replaces the old one before the index is computed.
  auto at = std::lower_bound(form.rates.begin(), form.rates.end(), choice.bit_rate);
  if (at == form.rates.end() || *at != choice.bit_rate) at = form.rates.insert(at, choice.bit_rate);
  form.selected = static_cast<int>(at - form.rates.begin());
  return form;
}

std::optional<FastWriterChoice> ChoiceFrom(const FastWriterForm& form, const FastWriterAnswer& answer) {
  // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
  if (answer.selected < 0 || answer.selected >= static_cast<int>(form.rates.size())) return std::nullopt;
  return FastWriterChoice{answer.enabled, form.rates[static_cast<std::size_t>(answer.selected)]};
}

}  // namespace zq::app
