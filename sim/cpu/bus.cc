/*
 * Serves the bus accesses that the header's inline fast path cannot, and decides which pages that
 * fast path may use. Each mapping goes to the front of one area list, after which the page
 * pointers are rebuilt from it. A slow access looks up its area in that list, brings a device up
 * to the bus clock, moves the data and only then charges the time. Accesses that hit nothing, or
 * write to read-only memory, are recorded as faults and execution carries on.
 */
#include "sim/cpu/bus.h"

#include <algorithm>

namespace zq::sim {

// With no page pointers set, every access takes the slow path until memory is mapped.
Bus::Bus() : read_page_(kPages, nullptr), write_page_(kPages, nullptr) {}

void Bus::MapMemory(Address base, std::uint32_t size, std::uint8_t* storage, AreaTiming timing,
                    bool writable) {
  // Inserting at the front gives the newest mapping precedence in Find(). The storage stays the
  // caller's and must outlive the bus.
  areas_.insert(areas_.begin(), Area{base & kAddressMask, size, storage, nullptr, timing, writable});
  RebuildPages();
}

void Bus::MapDevice(Address base, std::uint32_t size, Device* device, AreaTiming timing) {
  areas_.insert(areas_.begin(), Area{base & kAddressMask, size, nullptr, device, timing, true});
  RebuildPages();
}

void Bus::SetWriteObserver(WriteObserver observer) { observer_ = std::move(observer); }

const Bus::Area* Bus::Find(Address a) const {
  for (const Area& area : areas_) {
    // One comparison checks both ends: an address below the base wraps to a huge unsigned
    // difference and fails.
    if (a - area.base < area.size) return &area;
  }
  return nullptr;
}

// A page gets a direct pointer only when every byte of it belongs to the same plain on-chip memory
// area (the area found first for each byte, as Find() would).
void Bus::RebuildPages() {
  // Old pointers go first, because a new mapping can take away a page that had direct access.
  std::fill(read_page_.begin(), read_page_.end(), nullptr);
  std::fill(write_page_.begin(), write_page_.end(), nullptr);
  for (std::uint32_t page = 0; page < kPages; ++page) {
    const Address first = page << kPageBits;
    const Area* area = Find(first);
    // The fast path charges on-chip states without looking at the area, so memory with other
    // timing must stay on the slow path.
    if (area == nullptr || area->storage == nullptr || area->timing != AreaTiming::kOnChipMemory) {
      continue;
    }
    // For an area at 0x100 of size 0x180, page 0x200 gives 0x2FF - 0x100 = 0x1FF, beyond the size,
    // so it gets no pointer.
    if (first + kPageMask - area->base >= area->size) continue;  // the area ends inside the page
    bool whole = true;
    for (const Area& other : areas_) {  // an earlier (newer) mapping covering part of the page
      // Entries after this one are older and hidden by it, so they cannot matter.
      if (&other == area) break;
      if (other.base <= first + kPageMask && first <= other.base + other.size - 1) whole = false;
    }
    if (!whole) continue;
    std::uint8_t* p = area->storage + (first - area->base);
    read_page_[page] = p;
    // Read-only memory gets no write pointer, which sends its writes to the slow path where the
    // fault is recorded.
    if (area->writable) write_page_[page] = p;
  }
}

void Bus::Charge(const Area& area, bool word) {
  if (area.timing == AreaTiming::kModule8Bit) {
    now_ += word ? 6 : 3;
  } else {
    now_ += kOnChipStates;
  }
}

// Callers record before they charge, so the fault carries the state at which the access began.
void Bus::Record(Address a, Fault::Kind kind) { faults_.push_back(Fault{now_, a, kind}); }

std::uint16_t Bus::SlowFetch16(Address a) {
  const Area* area = Find(a);
  if (area == nullptr) {
    Record(a, Fault::Kind::kUnmappedRead);
    // Keeps the address of the first bad fetch until TakeFetchFault() clears the flag.
    if (!fetch_fault_) fetch_fault_address_ = a;
    fetch_fault_ = true;
    // A limit of 0 is already reached, so the CPU's run ends after the current instruction.
    run_limit_ = 0;
    now_ += kOnChipStates;
    return 0;
  }
  return SlowRead16(a);
}

std::uint8_t Bus::SlowRead8(Address a) {
  const Area* area = Find(a);
  if (area == nullptr) {
    Record(a, Fault::Kind::kUnmappedRead);
    now_ += kOnChipStates;
    return 0xFF;
  }
  std::uint8_t v;
  if (area->device != nullptr) {
    // The device must catch up with the clock first, or the read would return registers from an
    // earlier time.
    area->device->Advance(now_);
    v = area->device->Read8(a);
  } else {
    v = area->storage[a - area->base];
  }
  Charge(*area, false);
  return v;
}

std::uint16_t Bus::SlowRead16(Address a) {
  const Area* area = Find(a);
  if (area == nullptr) {
    Record(a, Fault::Kind::kUnmappedRead);
    now_ += kOnChipStates;
    return 0xFFFF;
  }
  std::uint16_t v;
  if (area->device != nullptr) {
    area->device->Advance(now_);
    v = area->device->Read16(a);
  } else if (a + 1 - area->base < area->size) {
    // Words are big-endian, with the high byte at the lower address.
    const std::uint8_t* p = area->storage + (a - area->base);
    v = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  } else {
    // The word straddles the end of the area: take each byte from wherever it is mapped.
    const States start = now_;
    v = static_cast<std::uint16_t>((SlowRead8(a) << 8) | SlowRead8((a + 1) & kAddressMask));
    // Both byte reads charged their own states; the clock goes back so that the access costs one
    // word charge below.
    now_ = start;
  }
  Charge(*area, true);
  return v;
}

void Bus::SlowWrite8(Address a, std::uint8_t v) {
  // The observer is told before the lookup, so it also sees writes that end as faults.
  if (observer_) observer_(a, 1, now_);
  const Area* area = Find(a);
  if (area == nullptr) {
    Record(a, Fault::Kind::kUnmappedWrite);
    now_ += kOnChipStates;
    return;
  }
  if (area->device != nullptr) {
    area->device->Advance(now_);
    area->device->Write8(a, v);
  } else if (area->writable) {
    area->storage[a - area->base] = v;
  } else {
    Record(a, Fault::Kind::kReadOnlyWrite);
  }
  Charge(*area, false);
}

void Bus::SlowWrite16(Address a, std::uint16_t v) {
  if (observer_) observer_(a, 2, now_);
  const Area* area = Find(a);
  if (area == nullptr) {
    Record(a, Fault::Kind::kUnmappedWrite);
    now_ += kOnChipStates;
    return;
  }
  if (area->device != nullptr) {
    area->device->Advance(now_);
    area->device->Write16(a, v);
  } else if (!area->writable) {
    Record(a, Fault::Kind::kReadOnlyWrite);
  } else if (a + 1 - area->base < area->size) {
    area->storage[a - area->base] = static_cast<std::uint8_t>(v >> 8);
    area->storage[a - area->base + 1] = static_cast<std::uint8_t>(v);
  } else {
    // The word straddles the end of the area: each byte goes wherever it is mapped.
    const States start = now_;
    const WriteObserver observer = std::move(observer_);
    // The observer hears of this word once, with size 2, so it is silenced for the two byte
    // writes. A moved-from std::function has an unspecified state, hence the explicit null.
    observer_ = nullptr;
    SlowWrite8(a, static_cast<std::uint8_t>(v >> 8));
    SlowWrite8((a + 1) & kAddressMask, static_cast<std::uint8_t>(v));
    observer_ = std::move(observer);
    now_ = start;
  }
  Charge(*area, true);
}

bool Bus::Peek8(Address a, std::uint8_t* value) const {
  // Peek8() is called directly, without an inline wrapper to mask the address. On false, *value is
  // left untouched.
  a &= kAddressMask;
  const Area* area = Find(a);
  if (area == nullptr || area->storage == nullptr) return false;
  *value = area->storage[a - area->base];
  return true;
}

}  // namespace zq::sim
