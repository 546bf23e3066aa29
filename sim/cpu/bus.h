#pragma once
// The bus of the simulated chip and its clock.
//
// Every access is charged to the state counter by the area it touches: 2 states for a byte or word
// access to on-chip memory (RAM, flash), 3 states a byte and 6 states a word for the register modules
// on the 8-bit bus. Internal states are charged with Internal(). The CPU's instruction timing is the
// sum of the accesses its handlers make, so no instruction carries a typed-in total.
//
// The 24-bit address space is split into 256-byte pages. A page that lies wholly inside a plain
// memory area with on-chip timing has a direct pointer, so fetches and data accesses to RAM cost one
// table look-up; so do fetches and reads of a device's contents while the device lets them be read
// directly (the flash array outside program-verify: its writes still go to the device). Every other
// page (devices, partly mapped pages, unmapped space) takes the slow path, which finds the area,
// brings a device up to the current time and records faults.
//
// Word accesses ignore the lowest address bit (the chip accesses the word at the even address); a
// word whose second byte lies outside its first byte's area takes each byte from its own area.
// Addresses wrap at 24 bits. An unmapped read returns 0xFF bytes; it and every unmapped write or
// write to a read-only area is counted, recorded in Faults() with the state at which it happened
// (the first kKeptFaults of them, so a program that polls an unmapped address for hours does not
// fill the memory), and passed to the fault observer if one is set.
//
// Watchpoints (for a debugger): the pages they touch lose their direct pointers, so their data
// accesses take the slow path, which looks at the watches; a hit is kept for TakeWatchHit() and ends
// the current run (BreakRun) after the instruction in progress. With no watch set nothing changes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/cpu/device.h"

namespace zq::sim {

class Bus {
 public:
  struct Fault {
    enum class Kind { kUnmappedRead, kUnmappedWrite, kReadOnlyWrite };
    States at;
    Address address;
    Kind kind;
    unsigned size = 1;  // bytes of the access: 1 or 2 (an instruction fetch is a word read)
  };
  using FaultObserver = std::function<void(const Fault&)>;
  // Called for every data write (not for instruction fetches): address, size in bytes, time.
  using WriteObserver = std::function<void(Address, unsigned, States)>;

  enum class WatchKind { kWrite, kRead, kAccess };
  struct Watch {
    Address address;
    std::uint32_t length;
    WatchKind kind;
  };
  struct WatchHit {
    Address address;  // the watch's first address
    WatchKind kind;   // the watch's kind
  };

  Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Maps `size` bytes of `storage` at `base`. A mapping may lie over earlier ones: it takes the
  // addresses they share over (the board maps the I/O areas' rows first, then each modelled device
  // over its rows).
  void MapMemory(Address base, std::uint32_t size, std::uint8_t* storage, AreaTiming timing, bool writable = true);
  // Maps a device at `base`; the device receives absolute addresses. `contents`, if given, holds the
  // area's bytes as they read in normal operation (the flash array), for Peek8 and so disassembly.
  void MapDevice(Address base, std::uint32_t size, Device* device, AreaTiming timing,
                 const std::uint8_t* contents = nullptr);
  // Reads (and fetches) of `device`'s areas that have contents and on-chip timing: straight from
  // the contents while `direct`, through the device otherwise (the default). Its writes always go
  // to the device. For a device whose reads have no side effects while it is idle.
  void SetDirectReads(const Device* device, bool direct);

  // Instruction word, charged as a word access of the area.
  std::uint16_t Fetch16(Address a) {
    a &= kAddressMask & ~1u;
    if (const std::uint8_t* p = read_page_[a >> kPageBits]) {
      now_ += kOnChipStates;
      p += a & kPageMask;
      return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    }
    return SlowFetch16(a);
  }
  std::uint8_t Read8(Address a) {
    a &= kAddressMask;
    if (const std::uint8_t* p = read_page_[a >> kPageBits]) {
      now_ += kOnChipStates;
      return p[a & kPageMask];
    }
    return SlowRead8(a);
  }
  std::uint16_t Read16(Address a) {
    a &= kAddressMask & ~1u;
    if (const std::uint8_t* p = read_page_[a >> kPageBits]) {
      now_ += kOnChipStates;
      p += a & kPageMask;
      return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    }
    return SlowRead16(a);
  }
  void Write8(Address a, std::uint8_t v) {
    a &= kAddressMask;
    if (std::uint8_t* p = write_page_[a >> kPageBits]) {
      if (observer_) observer_(a, 1, now_);
      now_ += kOnChipStates;
      p[a & kPageMask] = v;
      return;
    }
    SlowWrite8(a, v);
  }
  void Write16(Address a, std::uint16_t v) {
    a &= kAddressMask & ~1u;
    if (std::uint8_t* p = write_page_[a >> kPageBits]) {
      if (observer_) observer_(a, 2, now_);
      now_ += kOnChipStates;
      p += a & kPageMask;
      p[0] = static_cast<std::uint8_t>(v >> 8);
      p[1] = static_cast<std::uint8_t>(v);
      return;
    }
    SlowWrite16(a, v);
  }
  // Longwords are two word accesses, the high word first at the lower address.
  std::uint32_t Read32(Address a) {
    const std::uint32_t hi = Read16(a);
    return (hi << 16) | Read16(a + 2);
  }
  void Write32(Address a, std::uint32_t v) {
    Write16(a, static_cast<std::uint16_t>(v >> 16));
    Write16(a + 2, static_cast<std::uint16_t>(v));
  }

  // Internal states of the CPU (no bus access).
  void Internal(unsigned states) { now_ += states; }

  States Now() const { return now_; }
  // Idle time (the CPU asleep or stopped, the boot program stand-in at work). Never goes back.
  void AdvanceTo(States t) {
    if (t > now_) now_ = t;
  }

  // The CPU runs until Now() reaches the run limit that Cpu::RunUntil sets. A device access that
  // makes an event due earlier (a byte written to the transmitter) can end the current run sooner,
  // so the board handles the event on time: the CPU finishes its instruction and returns.
  void EndRunBy(States t) {
    if (t < run_limit_) run_limit_ = t;
    if (t < resume_limit_) resume_limit_ = t;
  }
  States RunLimit() const { return run_limit_; }
  void SetRunLimit(States t) { run_limit_ = resume_limit_ = t; }
  // Ends the CPU's inner loop after the instruction in progress without giving up the run limit:
  // the CPU looks at what needs its attention (an interrupt request) and resumes with ResumeRun().
  void BreakRun() { run_limit_ = 0; }
  void ResumeRun() { run_limit_ = resume_limit_; }

  static constexpr std::size_t kKeptFaults = 4096;
  // The first kKeptFaults faults, and how many there were in all.
  const std::vector<Fault>& Faults() const { return faults_; }
  std::uint64_t FaultCount() const { return fault_count_; }
  // For a device whose area has holes: records an access to one of them as an unmapped access.
  void RecordFault(Address a, Fault::Kind kind, unsigned size) { Record(a & kAddressMask, kind, size); }

  void SetWriteObserver(WriteObserver observer);
  void SetFaultObserver(FaultObserver observer);

  // Reads memory without charging states or touching devices (for disassembly and tests). Returns
  // false for unmapped addresses and device areas mapped without their contents.
  bool Peek8(Address a, std::uint8_t* value) const;

  // Replaces the watches. Instruction fetches never hit one; a data access hits a watch of its kind
  // (or kAccess) when one of its bytes lies inside it.
  void SetWatches(std::vector<Watch> watches);
  // True when a data access hit a watch since the last call (the first hit goes to `hit`).
  bool TakeWatchHit(WatchHit* hit) {
    if (!watch_hit_) return false;
    watch_hit_ = false;
    *hit = watch_hit_what_;
    return true;
  }
  bool WatchHitPending() const { return watch_hit_; }

  // True once an instruction fetch came from an unmapped address (the first such address goes to
  // `address`); cleared by the call. Such a fetch also ends the current run (the run limit drops to
  // 0) and reads as 0x0000, so the CPU stops after the instruction in progress.
  bool TakeFetchFault(Address* address = nullptr) {
    const bool f = fetch_fault_;
    if (f && address != nullptr) *address = fetch_fault_address_;
    fetch_fault_ = false;
    return f;
  }

 private:
  friend struct Exec;  // shifts the time of data accesses that follow the next-word prefetch

  static constexpr unsigned kPageBits = 8;
  static constexpr Address kPageMask = (1u << kPageBits) - 1;
  static constexpr std::uint32_t kPages = (kAddressMask + 1) >> kPageBits;
  static constexpr unsigned kOnChipStates = 2;

  struct Area {
    Address base;
    std::uint32_t size;
    std::uint8_t* storage;         // null for a device
    Device* device;                // null for memory
    const std::uint8_t* contents;  // what Peek8 shows: the storage, or a device's contents (may be null)
    AreaTiming timing;
    bool writable;
    bool direct_reads = false;  // a device's contents may be read without it (SetDirectReads)
  };

  const Area* Find(Address a) const;
  const Area* FindByScan(Address a) const;
  void RebuildPages();
  // The direct read pointer of `page`, which `area` (its index) holds whole, or null.
  const std::uint8_t* DirectRead(const Area& area, std::uint32_t page) const;
  bool Watched(std::uint32_t page) const;
  void Charge(const Area& area, bool word);
  void Record(Address a, Fault::Kind kind, unsigned size);
  const Area* FindOrRecord(Address a, Fault::Kind kind, unsigned size);

  std::uint16_t SlowFetch16(Address a);
  std::uint8_t SlowRead8(Address a);
  std::uint16_t SlowRead16(Address a);
  std::uint16_t AreaRead16(Address a);  // SlowRead16 without the watches (also instruction fetches)
  void CheckWatches(Address a, unsigned size, bool write);
  void SlowWrite8(Address a, std::uint8_t v);
  void SlowWrite16(Address a, std::uint16_t v);

  States now_ = 0;
  States run_limit_ = kNever;
  States resume_limit_ = kNever;  // the run limit that a BreakRun() leaves for ResumeRun()
  bool fetch_fault_ = false;
  Address fetch_fault_address_ = 0;
  std::vector<const std::uint8_t*> read_page_;
  std::vector<std::uint8_t*> write_page_;
  std::vector<Area> areas_;  // later mappings first, so they take precedence
  static constexpr std::int32_t kNoArea = -1;
  // By page: the index of the area holding the whole page, kNoArea, or -2 - n for mixed page n.
  std::vector<std::int32_t> page_area_;
  std::vector<std::array<std::int16_t, 1u << kPageBits>> mixed_pages_;  // area index by byte, or -1
  std::vector<Fault> faults_;
  std::uint64_t fault_count_ = 0;
  WriteObserver observer_;
  FaultObserver fault_observer_;
  std::vector<Watch> watches_;
  bool watch_hit_ = false;
  WatchHit watch_hit_what_{};
};

}  // namespace zq::sim
