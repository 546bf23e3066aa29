/*
 * Resolves addresses to mapped areas and carries out the accesses that the inline fast paths in
 * the header cannot. Mapping, watch and direct-read changes update per-page tables; an access
 * whose page has no direct pointer comes here, is checked against the watches if it is a data
 * access, finds its area through those tables and is then charged. Devices are advanced to the
 * current time before they are accessed, and the charge follows the access, so a device sees the
 * state at which the access began. Area indices are stored in the tables, so a change to the list
 * of areas must be followed by RebuildPages.
 */
#include "sim/cpu/bus.h"

#include <algorithm>

namespace zq::sim {

Bus::Bus() : read_page_(kPages, nullptr), write_page_(kPages, nullptr), page_area_(kPages, kNoArea) {}

void Bus::MapMemory(Address base, std::uint32_t size, std::uint8_t* storage, AreaTiming timing, bool writable) {
  // Inserting at the front makes a lower index mean a newer mapping, which is how overlaps are
  // decided. It also shifts the index of every older area, so the page tables are stale until the
  // rebuild.
  areas_.insert(areas_.begin(), Area{base & kAddressMask, size, storage, nullptr, storage, timing, writable});
  RebuildPages();
}

void Bus::MapDevice(Address base, std::uint32_t size, Device* device, AreaTiming timing, const std::uint8_t* contents) {
  areas_.insert(areas_.begin(), Area{base & kAddressMask, size, nullptr, device, contents, timing, true});
  RebuildPages();
}

void Bus::SetWriteObserver(WriteObserver observer) { observer_ = std::move(observer); }
void Bus::SetFaultObserver(FaultObserver observer) { fault_observer_ = std::move(observer); }

const Bus::Area* Bus::FindByScan(Address a) const {
  for (const Area& area : areas_) {
    // One unsigned comparison tests both ends: an address below the base wraps to a huge
    // difference and fails like one past the end. An area of size 0 matches nothing.
    if (a - area.base < area.size) return &area;
  }
  return nullptr;
}

const Bus::Area* Bus::Find(Address a) const {
  const std::int32_t p = page_area_[a >> kPageBits];
  if (p >= 0) return &areas_[static_cast<std::size_t>(p)];
  if (p == kNoArea) return nullptr;
  // Mixed pages are coded from -2 downwards, clear of kNoArea: -2 is entry 0 of mixed_pages_, -3
  // is entry 1.
  const std::int16_t i = mixed_pages_[static_cast<std::size_t>(-2 - p)][a & kPageMask];
  return i >= 0 ? &areas_[static_cast<std::size_t>(i)] : nullptr;
}

// For each page: the one area that holds all of it, no area, or (a mixed page) the area of each
// byte. A page gets a direct pointer when one plain on-chip memory area holds all of it.
void Bus::RebuildPages() {
  std::fill(read_page_.begin(), read_page_.end(), nullptr);
  std::fill(write_page_.begin(), write_page_.end(), nullptr);
  mixed_pages_.clear();
  for (std::uint32_t page = 0; page < kPages; ++page) {
    const Address first = page << kPageBits;
    const Address last = first + kPageMask;
    int newest = -1;  // the newest area touching the page
    int touching = 0;
    for (std::size_t i = 0; i < areas_.size(); ++i) {
      const Area& area = areas_[i];
      // Compares last bytes rather than ends, so an area that reaches the top of the address space
      // needs no special case; size 0 is ruled out first because size - 1 would wrap.
      if (area.size != 0 && area.base <= last && first <= area.base + (area.size - 1)) {
        // The list runs from newest to oldest, so the first match is the one that wins.
        if (newest < 0) newest = static_cast<int>(i);
        ++touching;
      }
    }
    if (newest < 0) {
      page_area_[page] = kNoArea;
      continue;
    }
    const Area& area = areas_[static_cast<std::size_t>(newest)];
    const bool whole = area.base <= first && last - area.base < area.size;
    if (!whole || touching > 1) {
      // Some byte of the page belongs elsewhere (or nowhere): look each one up.
      std::array<std::int16_t, 1u << kPageBits> bytes;
      for (Address offset = 0; offset <= kPageMask; ++offset) {
        const Area* owner = FindByScan(first + offset);
        bytes[offset] = owner == nullptr ? std::int16_t{-1} : static_cast<std::int16_t>(owner - areas_.data());
      }
      // Older areas that the newest one hides completely need no byte table, and the page can
      // still get direct pointers.
      if (whole && std::all_of(bytes.begin(), bytes.end(), [&](std::int16_t b) { return b == newest; })) {
        page_area_[page] = newest;  // older areas lie wholly under the newest one
      } else {
        // The code is taken from the size before the push, which is the index the new entry will
        // have.
        page_area_[page] = -2 - static_cast<std::int32_t>(mixed_pages_.size());
        mixed_pages_.push_back(bytes);
        continue;
      }
    } else {
      page_area_[page] = newest;
    }
    read_page_[page] = DirectRead(area, page);
    // Leaving the pointer null for devices and read-only storage sends their writes to the slow
    // path, where the device gets them or the fault is recorded.
    if (area.storage != nullptr && area.writable && area.timing == AreaTiming::kOnChipMemory) {
      write_page_[page] = area.storage + (first - area.base);
    }
  }
  // Watched pages take the slow path, where the watches are looked at.
  for (const Watch& w : watches_) {
    if (w.length == 0) continue;
    const std::uint32_t last_page = ((w.address + w.length - 1) & kAddressMask) >> kPageBits;
    // The end test comes after the body because a watch may wrap past the top of the address
    // space: one at 0xFFFFF0 with length 0x20 covers page 0xFFFF and then page 0.
    for (std::uint32_t page = (w.address & kAddressMask) >> kPageBits;; page = (page + 1) % kPages) {
      read_page_[page] = nullptr;
      write_page_[page] = nullptr;
      if (page == last_page) break;
    }
  }
}

// Null means that reads of the page must take the slow path. Module timing rules a pointer out,
// since the fast path charges the on-chip states; a device also needs both its contents and
// direct_reads.
const std::uint8_t* Bus::DirectRead(const Area& area, std::uint32_t page) const {
  if (area.timing != AreaTiming::kOnChipMemory) return nullptr;
  const Address offset = (page << kPageBits) - area.base;
  if (area.storage != nullptr) return area.storage + offset;
  if (area.direct_reads && area.contents != nullptr) return area.contents + offset;
  return nullptr;
}

bool Bus::Watched(std::uint32_t page) const {
  for (const Watch& w : watches_) {
    if (w.length == 0) continue;
    const std::uint32_t first = (w.address & kAddressMask) >> kPageBits;
    const std::uint32_t last = ((w.address + w.length - 1) & kAddressMask) >> kPageBits;
    // When first is greater than last the watch wraps, and the page is inside if it lies on either
    // side of the gap.
    if (first <= last ? (first <= page && page <= last) : (page >= first || page <= last)) return true;
  }
  return false;
}

// Only the pages the device's areas hold whole change: a flash that enters and leaves
// program-verify for every block must not rebuild the whole table each time.
void Bus::SetDirectReads(const Device* device, bool direct) {
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    Area& area = areas_[i];
    if (area.device != device || area.direct_reads == direct) continue;
    area.direct_reads = direct;
    if (area.size == 0) continue;
    const std::uint32_t first = area.base >> kPageBits;
    const std::uint32_t last = (area.base + area.size - 1) >> kPageBits;
    for (std::uint32_t page = first; page <= last && page < kPages; ++page) {
      // Skips pages that are mixed or held by a newer area, which this device does not own whole,
      // and watched pages, whose pointers must stay null for the watches to be seen.
      if (page_area_[page] != static_cast<std::int32_t>(i) || Watched(page)) continue;
      read_page_[page] = DirectRead(area, page);
    }
  }
}

void Bus::SetWatches(std::vector<Watch> watches) {
  watches_ = std::move(watches);
  watch_hit_ = false;
  RebuildPages();
}

void Bus::CheckWatches(Address a, unsigned size, bool write) {
  // The first hit is kept until it is taken; later ones are not recorded over it.
  if (watch_hit_) return;
  for (const Watch& w : watches_) {
    if (w.kind == (write ? WatchKind::kRead : WatchKind::kWrite)) continue;
    for (unsigned i = 0; i < size; ++i) {
      // The masked difference keeps the test right across the 24-bit wrap and looks at single
      // bytes: a word access at 0x100 hits a one-byte watch at 0x101 through its second byte.
      if (((a + i - w.address) & kAddressMask) < w.length) {
        watch_hit_ = true;
        watch_hit_what_ = WatchHit{w.address, w.kind};
        run_limit_ = 0;  // BreakRun: the CPU finishes the instruction and returns
        return;
      }
    }
  }
}

void Bus::Charge(const Area& area, bool word) {
  if (area.timing == AreaTiming::kModule8Bit) {
    now_ += word ? 6 : 3;
  } else {
    now_ += kOnChipStates;
  }
}

void Bus::Record(Address a, Fault::Kind kind, unsigned size) {
  const Fault fault{now_, a, kind, size};
  ++fault_count_;
  // The count goes on rising after the list is full, so it can exceed the number of faults kept.
  if (faults_.size() < kKeptFaults) faults_.push_back(fault);
  if (fault_observer_) fault_observer_(fault);
}

// The area of `a`; for an unmapped address the fault is recorded and the access charged as an
// on-chip one.
const Bus::Area* Bus::FindOrRecord(Address a, Fault::Kind kind, unsigned size) {
  const Area* area = Find(a);
  if (area == nullptr) {
    Record(a, kind, size);
    now_ += kOnChipStates;
  }
  return area;
}

std::uint16_t Bus::SlowFetch16(Address a) {
  const Area* area = Find(a);
  if (area == nullptr) {
    Record(a, Fault::Kind::kUnmappedRead, 2);
    // Keeps the address of the first failed fetch until TakeFetchFault clears the flag, even if
    // further fetches fail before the CPU stops.
    if (!fetch_fault_) fetch_fault_address_ = a;
    fetch_fault_ = true;
    run_limit_ = 0;
    now_ += kOnChipStates;
    return 0;
  }
  // Goes past SlowRead16, which would check the watches.
  return AreaRead16(a);
}

std::uint8_t Bus::SlowRead8(Address a) {
  if (!watches_.empty()) CheckWatches(a, 1, false);
  const Area* area = FindOrRecord(a, Fault::Kind::kUnmappedRead, 1);
  if (area == nullptr) return 0xFF;
  std::uint8_t v;
  if (area->device != nullptr) {
    area->device->Advance(now_);
    v = area->device->Read8(a);
  } else {
    v = area->storage[a - area->base];
  }
  Charge(*area, false);
  return v;
}

std::uint16_t Bus::SlowRead16(Address a) {
  if (!watches_.empty()) CheckWatches(a, 2, false);
  return AreaRead16(a);
}

std::uint16_t Bus::AreaRead16(Address a) {
  const Area* area = FindOrRecord(a, Fault::Kind::kUnmappedRead, 2);
  if (area == nullptr) return 0xFFFF;
  std::uint16_t v;
  if (a + 1 - area->base >= area->size) {
    // The word straddles the end of the area (a one-byte register beside another module's): take
    // each byte from wherever it is mapped.
    const States start = now_;
    v = static_cast<std::uint16_t>((SlowRead8(a) << 8) | SlowRead8((a + 1) & kAddressMask));
    // Drops what the two byte reads charged; the word is charged once below, by the area of its
    // first byte.
    now_ = start;
  } else if (area->device != nullptr) {
    area->device->Advance(now_);
    v = area->device->Read16(a);
  } else {
    const std::uint8_t* p = area->storage + (a - area->base);
    v = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  }
  Charge(*area, true);
  return v;
}

void Bus::SlowWrite8(Address a, std::uint8_t v) {
  if (!watches_.empty()) CheckWatches(a, 1, true);
  // Runs before the area is looked up, so the observer also hears of writes that then fail as
  // unmapped or read-only.
  if (observer_) observer_(a, 1, now_);
  const Area* area = FindOrRecord(a, Fault::Kind::kUnmappedWrite, 1);
  if (area == nullptr) return;
  if (area->device != nullptr) {
    area->device->Advance(now_);
    area->device->Write8(a, v);
  } else if (area->writable) {
    area->storage[a - area->base] = v;
  } else {
    Record(a, Fault::Kind::kReadOnlyWrite, 1);
  }
  Charge(*area, false);
}

void Bus::SlowWrite16(Address a, std::uint16_t v) {
  if (!watches_.empty()) CheckWatches(a, 2, true);
  if (observer_) observer_(a, 2, now_);
  const Area* area = FindOrRecord(a, Fault::Kind::kUnmappedWrite, 2);
  if (area == nullptr) return;
  if (a + 1 - area->base >= area->size) {
    // The word straddles the end of the area: each byte goes wherever it is mapped.
    const States start = now_;
    // The word has already been announced with size 2. Taking the observer away keeps the two byte
    // writes from announcing it again, and the explicit null is needed because a moved-from
    // std::function has an unspecified state.
    const WriteObserver observer = std::move(observer_);
    observer_ = nullptr;
    SlowWrite8(a, static_cast<std::uint8_t>(v >> 8));
    SlowWrite8((a + 1) & kAddressMask, static_cast<std::uint8_t>(v));
    observer_ = std::move(observer);
    now_ = start;
  } else if (area->device != nullptr) {
    area->device->Advance(now_);
    area->device->Write16(a, v);
  } else if (!area->writable) {
    Record(a, Fault::Kind::kReadOnlyWrite, 2);
  } else {
    area->storage[a - area->base] = static_cast<std::uint8_t>(v >> 8);
    area->storage[a - area->base + 1] = static_cast<std::uint8_t>(v);
  }
  Charge(*area, true);
}

bool Bus::Peek8(Address a, std::uint8_t* value) const {
  a &= kAddressMask;
  const Area* area = Find(a);
  // Contents, not storage, are tested, so a device mapped with its contents can be read here
  // without being called.
  if (area == nullptr || area->contents == nullptr) return false;
  *value = area->contents[a - area->base];
  return true;
}

}  // namespace zq::sim
