#pragma once
// The H8/306x facts that the board's memory map and interrupt controller rest on and that no manual
// of this very chip confirms, kept in this one file so that each can be corrected in one place.
//
// Tags, as in the shared fact files (h8-306x-peripherals.md, h8-300h-facts.md, whose PM is the
// H8/300H Programming Manual): [S] stated in a manual of the family, [F] stated for a sibling chip,
// [H] from register headers, vector tables or drivers (addresses and bit positions only), [D]
// derived by us, [R] recollection, not confirmed.
//
// Decided here without a manual of the chip (each is a row or a constant below):
//
//   | fact                                      | decided                                     | tag            |
//   |-------------------------------------------|---------------------------------------------|----------------|
//   | on-chip RAM                               | 0xFFEF20-0xFFFF1F (4 KiB)                   | [D]            |
//   | DMAC, SCI2, DRAM refresh controller       | absent: unmapped, as on the 3062 group (the | [D IODEF-3064] |
//   |                                           | smaller 128 KiB member)                     |                |
//   | D/A converter registers                   | at 0xFFFF9C (most headers)                  | [H]            |
//   | reset values of registers not modelled    | as in the rows below, 0 where none is known | [R]            |
//   | MDCR                                      | reads mode 7 (advanced single-chip)         | [R]            |
//   | SYSCR after reset                         | 0x09 (UE = 1, RAME = 1)                     | [R]            |
//   | ISCR bit n                                | 0 = low level, 1 = falling edge             | [R]            |
//   | IRQn flag in ISR                          | set by its pin whether or not IER enables   | [R]            |
//   |                                           | it; cleared by reading 1 then writing 0;    |                |
//   |                                           | in level mode set again while the pin is low|                |
//   | SYSCR.NMIEG                               | 0 = falling edge, 1 = rising edge           | [R]            |
//   | order within one priority level           | the lower vector first                      | [R]            |
//   | after LDC, ANDC, ORC, XORC                | an interrupt waits one more instruction     | [R]            |
//   | what ends a SLEEP                         | an interrupt that CCR lets through, or NMI  | [R]            |
//   | priority decision before the exception    | 2 states for a pin, 1 for an on-chip module | [F M-3022]     |
//   | registers of modules not modelled         | keep what software writes (a write-only DDR | [R]            |
//   |                                           | therefore reads back)                       |                |
//   | SYSCR.RAME = 0                            | ignored: the RAM stays mapped               | [R]            |
//   | reading a DDR                             | 0xFF (write-only: BSET/BCLR on it set the   | [R]            |
//   |                                           | other bits to output)                       |                |
//   | DR bits of pins a port does not have      | read 1; writes kept nowhere                 | [R]            |
//   | port reset values                         | DDR, DR and PCR 0x00: all pins inputs       | [R]            |
//   | an input pin nothing drives or pulls up   | floats: reads 1, shows as z in waveforms    | [D]            |
//   | IRQ0-IRQ3 pins                            | shared with P8.0-P8.3 (port 8: "IRQ pins")  | [D from R]     |
//   | IRQ4, IRQ5 pins                           | shared with P9.4, P9.5                      | [R]            |
//   | a shared IRQ pin                          | its port reads it and the interrupt         | [R]            |
//   |                                           | controller sees it, whoever drives it (an   |                |
//   |                                           | output latch too); undriven it reads 1 and  |                |
//   |                                           | makes no edge                               |                |
//   | NMI pin                                   | a pin of its own, idles high                | [R]            |
//   | TIOCA0, TIOCB0 ... TIOCA2, TIOCB2 pins    | PA.2, PA.3 ... PA.6, PA.7 (port A: "16-bit  | [R]            |
//   |                                           | timer pins")                                |                |
//   | a pin a module drives as its output       | the module wins over DDR; DR reads the pin  | [R]            |
//   | 16-bit timer TIOR IOA/IOB                 | 000 no output, 001 0, 010 1, 011 toggle at  | [R]            |
//   |                                           | the match; 1xx input capture: x00 rising,   |                |
//   |                                           | x01 falling, x1x both edges                 |                |
//   | a compare output before its first match   | 0                                           | [R]            |
//   | when a compare output changes             | at the count edge that sets the match flag  | [D]            |
//   | PWM mode (TMDR.PWMn)                      | TIOCAn 1 at GRA's match, 0 at GRB's; TIOR   | [R]            |
//   |                                           | and TIOCBn unused                           |                |
//   | input capture                             | TCNT into GRx and its flag, only while the  | [F M-3022] set,|
//   |                                           | channel counts; CCLR on GRx clears TCNT at  | [R] the rest   |
//   |                                           | the capture instead of at a match           |                |
//   | AN0-AN7 pins                              | P7.0-P7.7 (port 7: "analog inputs")         | [D from R]     |
//   | A/D registers                             | ADDRA-ADDRD 0xFFFFE0-E7 (10-bit result in   | [H] addresses, |
//   |                                           | bits 15-6), ADCSR 0xFFFFE8 (ADF 7, ADIE 6,  | [R] bits       |
//   |                                           | ADST 5, SCAN 4, CKS 3, CH2-0), ADCR 0xFFFFE9|                |
//   |                                           | (TRGE 7, the rest reserved: reset 0x7F)     |                |
//   | A/D conversion time                       | 266 states (CKS 0), 134 (CKS 1), the input  | [R] states,    |
//   |                                           | sampled at the end                          | [D] sampling   |
//   | A/D single mode (SCAN 0)                  | channel CH2-0 once: ADF set, ADST cleared   | [R]            |
//   | A/D scan mode (SCAN 1)                    | AN0..AN(CH1-0) (CH2 0) or AN4..AN(4+CH1-0)  | [R]            |
//   |                                           | (CH2 1) in turn, over and over; ADF after   |                |
//   |                                           | each round; ADST stays 1                    |                |
//   | ADDRx of a channel                        | ANn and AN(n+4) share ADDR(A+n)             | [R]            |
//   | reading ADDRxH, then ADDRxL               | the low byte as it was at the high byte's   | [R]            |
//   |                                           | read (a word read is one)                   |                |
//   | an analogue input nothing drives          | 0 V; a pin driven 1 (digital) is the        | [D]            |
//   |                                           | reference voltage                           |                |
//   | ADTRG (external trigger)                  | not in the facts: not modelled              |                |
//   | SCI requests ERI, RXI, TXI, TEI           | vectors 52-55 (SCI0), 56-59 (SCI1), in this | [H]            |
//   |                                           | order; each raised while its flag and enable|                |
//   |                                           | bit are set, withdrawn when either clears   |                |
//   | SCI0 reset values                         | as SCI1's                                   | [S SSR, BRR; R]|
//   | when a compare match or overflow sets its | at the count edge that leaves the matching  | [F SIB] 8-bit, |
//   | flag (and a counter clears on it)         | value: period (GR + 1) x prescale           | [D] 16-bit     |
//   | count clock phase                         | edges at the multiples of the divider,      | [D]            |
//   |                                           | counted from the board's first state        |                |
//   | 8-bit timer CKS other than 010 and 100    | 000 stop, 001 phi/8, 011 phi/8192,          | [R]            |
//   |                                           | 101-111 external (not modelled)             |                |
//   | 8-bit timer cascade (even channel CKS 100)| 16-bit counter on the odd channel's clock;  | [F SIB]        |
//   |                                           | 16-bit matches set the even channel's flags |                |
//   |                                           | and clear by its CCLR; the odd channel's    |                |
//   |                                           | flags follow the low byte                   |                |
//   | TCSR2 bit 4                               | reserved, reads 1 (reset 0x10)              | [R]            |
//   | reserved bits of the timer registers      | read 1: the bits their reset values set     | [R]            |
//   | a module stopped by MSTCR                 | its counters hold; its registers keep their | [R]            |
//   |                                           | values and can be read and written          |                |
//   | WOVI                                      | requested while OVF is set in interval mode | [R]            |
//   |                                           | (the watchdog has no enable bit for it)     |                |
//   | timer registers' bus width                | the 8-bit module timing of the I/O areas    | [R]            |
//   | MOV Rn,@-ERn with Rn part of ERn, and     | stores the register as it is after the      | [S PM p.146]   |
//   | PUSH of ER7 (the CPU, sim/cpu/exec.h)     | decrement: PUSH.L ER7 saves ER7 - 4         | long; [D] byte |
//   |                                           |                                             | and word       |

#include <cstdint>

#include "sim/cpu/device.h"

namespace zq::sim::chip {

// ---- memory map, advanced single-chip mode
inline constexpr Address kRamBase = 0xFFEF20;  // [D] 4 KiB ending at 0xFFFF1F
inline constexpr std::uint32_t kRamSize = 0x1000;
inline constexpr Address kIoArea1 = 0xFEE000;  // internal I/O area 1, 0xFEE000-0xFEE0FF [H LNX-REGS]
inline constexpr std::uint32_t kIoArea1Size = 0x100;
inline constexpr Address kIoArea2 = 0xFFFF20;  // internal I/O area 2, 0xFFFF20-0xFFFFE9 [H]
inline constexpr std::uint32_t kIoArea2Size = 0xCA;

enum class Module {
  kPorts,
  kSystem,  // mode, system control, bus release
  kInterrupts,
  kBusController,
  kDramRefresh,
  kFlash,
  kModuleStop,
  kDmac,
  kTimer16,
  kTimer8,
  kWatchdog,
  kDa,
  kTpc,
  kSci0,
  kSci1,
  kSci2,
  kAd,
};

struct ModuleFact {
  Module module;
  const char* name;
  bool present;  // false: its addresses are unmapped on this chip
};
inline constexpr ModuleFact kModules[] = {
    {Module::kPorts, "I/O ports", true},
    {Module::kSystem, "system control", true},
    {Module::kInterrupts, "interrupt controller", true},
    {Module::kBusController, "bus controller", true},
    {Module::kDramRefresh, "DRAM refresh controller", false},  // [D from IODEF-3064]: not on the 3062 group
    {Module::kFlash, "flash memory", true},
    {Module::kModuleStop, "module stop control", true},
    {Module::kDmac, "DMA controller", false},  // [D from IODEF-3064]: not on the 3062 group
    {Module::kTimer16, "16-bit timer", true},
    {Module::kTimer8, "8-bit timer", true},
    {Module::kWatchdog, "watchdog timer", true},
    {Module::kDa, "D/A converter", true},
    {Module::kTpc, "programmable timing pattern controller", true},
    {Module::kSci0, "serial channel 0", true},
    {Module::kSci1, "serial channel 1", true},
    {Module::kSci2, "serial channel 2", false},  // [D from IODEF-3064]: not on the 3062 group
    {Module::kAd, "A/D converter", true},
};
const ModuleFact& FactOf(Module module);

// One register (or a run of `count` bytes of one module) in the internal I/O areas. Addresses of
// neither area's rows are unmapped. The rows of modelled registers (SCI1, the watchdog, FLMCR1 and
// the interrupt controller) name where they live; their devices are mapped over these rows.
struct RegisterFact {
  Address address;
  std::uint8_t count;
  const char* name;
  Module module;
  std::uint8_t reset;  // what each byte reads after reset while not modelled
};
inline constexpr RegisterFact kRegisters[] = {
    // Internal I/O area 1 [H LNX-REGS, IODEF-3064]; reset values [R] unless noted.
    {0xFEE000, 6, "P1DDR-P6DDR", Module::kPorts, 0x00},  // port 7 has no DDR (0xFEE006 unmapped)
    {0xFEE007, 4, "P8DDR-PBDDR", Module::kPorts, 0x00},
    {0xFEE011, 1, "MDCR", Module::kSystem, 0x07},  // mode 7 [R]
    {0xFEE012, 1, "SYSCR", Module::kInterrupts, 0x09},
    {0xFEE013, 1, "BRCR", Module::kSystem, 0x00},
    {0xFEE014, 1, "ISCR", Module::kInterrupts, 0x00},
    {0xFEE015, 1, "IER", Module::kInterrupts, 0x00},
    {0xFEE016, 1, "ISR", Module::kInterrupts, 0x00},
    {0xFEE018, 1, "IPRA", Module::kInterrupts, 0x00},
    {0xFEE019, 1, "IPRB", Module::kInterrupts, 0x00},
    {0xFEE01A, 1, "DASTCR", Module::kDa, 0x00},
    {0xFEE01B, 1, "DIVCR", Module::kSystem, 0x00},
    {0xFEE01C, 2, "MSTCRH-MSTCRL", Module::kModuleStop, 0x00},  // all modules running [R]
    {0xFEE01E, 1, "ADRCR", Module::kBusController, 0x00},
    {0xFEE01F, 1, "CSCR", Module::kBusController, 0x00},
    {0xFEE020, 1, "ABWCR", Module::kBusController, 0x00},
    {0xFEE021, 1, "ASTCR", Module::kBusController, 0x00},
    {0xFEE022, 2, "WCRH-WCRL", Module::kBusController, 0x00},
    {0xFEE024, 1, "BCR", Module::kBusController, 0x00},
    {0xFEE026, 2, "DRCRA-DRCRB", Module::kDramRefresh, 0x00},
    {0xFEE028, 3, "RTMCSR-RTCOR", Module::kDramRefresh, 0x00},
    {0xFEE030, 1, "FLMCR1", Module::kFlash, 0x80},
    {0xFEE031, 1, "FLMCR2", Module::kFlash, 0x00},
    {0xFEE032, 2, "EBR1-EBR2", Module::kFlash, 0x00},
    {0xFEE03C, 1, "P2PCR", Module::kPorts, 0x00},
    {0xFEE03E, 2, "P4PCR-P5PCR", Module::kPorts, 0x00},
    {0xFEE077, 1, "RAMCR", Module::kFlash, 0x00},
    // Internal I/O area 2 [H]; 16-bit and 8-bit timer reset values [R] from the peripherals file.
    {0xFFFF20, 32, "DMAC registers", Module::kDmac, 0x00},
    {0xFFFF60, 1, "TSTR", Module::kTimer16, 0xF8},
    {0xFFFF61, 1, "TSNC", Module::kTimer16, 0xF8},
    {0xFFFF62, 1, "TMDR", Module::kTimer16, 0x98},
    {0xFFFF63, 1, "TOLR", Module::kTimer16, 0x00},
    {0xFFFF64, 3, "TISRA-TISRC", Module::kTimer16, 0x88},
    {0xFFFF68, 1, "TCR0", Module::kTimer16, 0x80},
    {0xFFFF69, 1, "TIOR0", Module::kTimer16, 0x88},
    {0xFFFF6A, 2, "TCNT0", Module::kTimer16, 0x00},
    {0xFFFF6C, 4, "GRA0-GRB0", Module::kTimer16, 0xFF},
    {0xFFFF70, 1, "TCR1", Module::kTimer16, 0x80},
    {0xFFFF71, 1, "TIOR1", Module::kTimer16, 0x88},
    {0xFFFF72, 2, "TCNT1", Module::kTimer16, 0x00},
    {0xFFFF74, 4, "GRA1-GRB1", Module::kTimer16, 0xFF},
    {0xFFFF78, 1, "TCR2", Module::kTimer16, 0x80},
    {0xFFFF79, 1, "TIOR2", Module::kTimer16, 0x88},
    {0xFFFF7A, 2, "TCNT2", Module::kTimer16, 0x00},
    {0xFFFF7C, 4, "GRA2-GRB2", Module::kTimer16, 0xFF},
    {0xFFFF80, 4, "TCR0-TCSR1", Module::kTimer8, 0x00},  // TCSR0/1: 0x00 [R]
    {0xFFFF84, 4, "TCORA0-TCORB1", Module::kTimer8, 0xFF},
    {0xFFFF88, 2, "TCNT0-TCNT1", Module::kTimer8, 0x00},
    {0xFFFF8C, 4, "TCSR-RSTCSR", Module::kWatchdog, 0x00},
    {0xFFFF90, 2, "TCR2-TCR3", Module::kTimer8, 0x00},
    {0xFFFF92, 1, "TCSR2", Module::kTimer8, 0x10},  // bit 4 reserved [R]
    {0xFFFF93, 1, "TCSR3", Module::kTimer8, 0x00},
    {0xFFFF94, 4, "TCORA2-TCORB3", Module::kTimer8, 0xFF},
    {0xFFFF98, 2, "TCNT2-TCNT3", Module::kTimer8, 0x00},
    {0xFFFF9C, 3, "DADR0-DACR", Module::kDa, 0x00},
    {0xFFFFA0, 8, "TPC registers", Module::kTpc, 0x00},
    // SCI0 as SCI1 resets [S SSR, BRR; R the rest]
    {0xFFFFB0, 1, "SMR0", Module::kSci0, 0x00},
    {0xFFFFB1, 1, "BRR0", Module::kSci0, 0xFF},
    {0xFFFFB2, 1, "SCR0", Module::kSci0, 0x00},
    {0xFFFFB3, 1, "TDR0", Module::kSci0, 0xFF},
    {0xFFFFB4, 1, "SSR0", Module::kSci0, 0x84},
    {0xFFFFB5, 1, "RDR0", Module::kSci0, 0x00},
    {0xFFFFB6, 1, "SCMR0", Module::kSci0, 0x00},
    {0xFFFFB8, 7, "SMR1-SCMR1", Module::kSci1, 0x00},
    {0xFFFFC0, 7, "SMR2-SCMR2", Module::kSci2, 0x00},
    {0xFFFFD0, 11, "P1DR-PBDR", Module::kPorts, 0x00},
    {0xFFFFE0, 8, "ADDRA-ADDRD", Module::kAd, 0x00},
    {0xFFFFE8, 1, "ADCSR", Module::kAd, 0x00},
    {0xFFFFE9, 1, "ADCR", Module::kAd, 0x7F},  // TRGE 0, reserved bits 1 [R]
};

// ---- I/O ports [H IODEF-3064, NUT-3068]: addresses and the pins each port has (bit n set: Pxn
// exists); 0 for a register the port does not have.
struct PortFact {
  char name;
  Address ddr;
  Address dr;
  Address pcr;  // input pull-up control
  std::uint8_t pins;
};
inline constexpr PortFact kPorts[] = {
    {'1', 0xFEE000, 0xFFFFD0, 0, 0xFF},
    {'2', 0xFEE001, 0xFFFFD1, 0xFEE03C, 0xFF},
    {'3', 0xFEE002, 0xFFFFD2, 0, 0xFF},
    {'4', 0xFEE003, 0xFFFFD3, 0xFEE03E, 0xFF},
    {'5', 0xFEE004, 0xFFFFD4, 0xFEE03F, 0x0F},
    {'6', 0xFEE005, 0xFFFFD5, 0, 0x7F},
    {'7', 0, 0xFFFFD6, 0, 0xFF},  // input only
    {'8', 0xFEE007, 0xFFFFD7, 0, 0x1F},
    {'9', 0xFEE008, 0xFFFFD8, 0, 0x3F},
    {'A', 0xFEE009, 0xFFFFD9, 0, 0xFF},
    {'B', 0xFEE00A, 0xFFFFDA, 0, 0xFF},
};
inline constexpr std::uint8_t kDdrReads = 0xFF;  // [R] write-only register
// The port pins that are also a module's input or output (the function's name is the pin's other
// name: a stimulus may use either); see the table at the top for how sure each is.
struct SharedPinFact {
  const char* function;
  char port;
  int bit;
};
inline constexpr SharedPinFact kSharedPins[] = {
    {"IRQ0", '8', 0},   {"IRQ1", '8', 1},   {"IRQ2", '8', 2},   {"IRQ3", '8', 3},  // [D from R]
    {"IRQ4", '9', 4},   {"IRQ5", '9', 5},                                          // [R]
    {"TIOCA0", 'A', 2}, {"TIOCB0", 'A', 3}, {"TIOCA1", 'A', 4},                    // [R]
    {"TIOCB1", 'A', 5}, {"TIOCA2", 'A', 6}, {"TIOCB2", 'A', 7}, {"AN0", '7', 0},
    {"AN1", '7', 1},    {"AN2", '7', 2},    {"AN3", '7', 3},  // [D from R]
    {"AN4", '7', 4},    {"AN5", '7', 5},    {"AN6", '7', 6},    {"AN7", '7', 7},
};
inline constexpr bool kFloatingInputReads = true;  // [D] an undriven input without pull-up reads 1

// ---- interrupt controller [H NUT-3068 bit layout, LNX-REGS addresses]
inline constexpr Address kSyscr = 0xFEE012;
inline constexpr Address kIscr = 0xFEE014;
inline constexpr Address kIer = 0xFEE015;
inline constexpr Address kIsr = 0xFEE016;
inline constexpr Address kIpra = 0xFEE018;
inline constexpr Address kIprb = 0xFEE019;
inline constexpr std::uint8_t kSyscrUe = 0x08;     // 1: CCR.I masks all but NMI; 0: I and UI [F M-3022]
inline constexpr std::uint8_t kSyscrNmieg = 0x04;  // NMI edge: 0 falling, 1 rising [R]
inline constexpr int kIrqCount = 6;                // IRQ0-IRQ5, vectors 12-17 [H]
inline constexpr int kFirstIrqVector = 12;
inline constexpr int kVectorCount = 64;
// States of the priority decision before the exception sequence [F M-3022 Table 5-5].
inline constexpr unsigned kPinDecisionStates = 2;
inline constexpr unsigned kModuleDecisionStates = 1;

// The IPR bit that gives a vector priority level 1 [H URIBO, NUT-3068, LNX-INTC]: register 'A' or
// 'B' and the bit; vectors without a row have no maskable source.
struct PriorityFact {
  int first_vector;
  int last_vector;
  char ipr;
  int bit;
};
inline constexpr PriorityFact kPriorities[] = {
    {12, 12, 'A', 7},  // IRQ0
    {13, 13, 'A', 6},  // IRQ1
    {14, 15, 'A', 5},  // IRQ2, IRQ3
    {16, 17, 'A', 4},  // IRQ4, IRQ5
    {20, 23, 'A', 3},  // WOVI, CMI, ADI
    {24, 27, 'A', 2},  // 16-bit timer channel 0
    {28, 31, 'A', 1},  // channel 1
    {32, 35, 'A', 0},  // channel 2
    {36, 39, 'B', 7},  // 8-bit timer channels 0 and 1
    {40, 43, 'B', 6},  // channels 2 and 3
    {44, 47, 'B', 5},  // DMAC
    {52, 55, 'B', 3},  // SCI0
    {56, 59, 'B', 2},  // SCI1
    {60, 63, 'B', 1},  // SCI2
};

// The vectors with a source on this chip, by the name of their request (vectors 21, 44-47 and
// 60-63 have none on the 3062 group) [H URIBO, PINO, LNX-DTS; D from IODEF-3064].
struct VectorFact {
  int vector;
  const char* name;
};
inline constexpr VectorFact kVectorSources[] = {
    {7, "NMI"},      {12, "IRQ0"},  {13, "IRQ1"},  {14, "IRQ2"},  {15, "IRQ3"},    {16, "IRQ4"},  {17, "IRQ5"},
    {20, "WOVI"},    {23, "ADI"},   {24, "IMIA0"}, {25, "IMIB0"}, {26, "OVI0"},    {28, "IMIA1"}, {29, "IMIB1"},
    {30, "OVI1"},    {32, "IMIA2"}, {33, "IMIB2"}, {34, "OVI2"},  {36, "CMIA0"},   {37, "CMIB0"}, {38, "CMI1"},
    {39, "TOVI0_1"}, {40, "CMIA2"}, {41, "CMIB2"}, {42, "CMI3"},  {43, "TOVI2_3"}, {52, "ERI0"},  {53, "RXI0"},
    {54, "TXI0"},    {55, "TEI0"},  {56, "ERI1"},  {57, "RXI1"},  {58, "TXI1"},    {59, "TEI1"},
};

// ---- serial channels: register block and the first of the four vectors ERI, RXI, TXI, TEI
// [H PINO, LNX-DTS]; their priority bits are the rows of kPriorities (IPRB3, IPRB2).
inline constexpr Address kSci0Base = 0xFFFFB0;
inline constexpr Address kSci1Base = 0xFFFFB8;
inline constexpr int kSci0FirstVector = 52;
inline constexpr int kSci1FirstVector = 56;
inline constexpr int kSciEri = 0;  // receive error: ORER, FER or PER with RIE
inline constexpr int kSciRxi = 1;  // RDRF with RIE
inline constexpr int kSciTxi = 2;  // TDRE with TIE
inline constexpr int kSciTei = 3;  // TEND with TEIE

// ---- timers [H NUT-3068 bits, vector table]; module stop bits in MSTCR (MSTCRH the high byte)
inline constexpr Address kMstcrh = 0xFEE01C;
inline constexpr std::uint16_t kMstpTimer16 = 0x0010;     // MSTPL4
inline constexpr std::uint16_t kMstpTimer8Ch01 = 0x0008;  // MSTPL3
inline constexpr std::uint16_t kMstpTimer8Ch23 = 0x0004;  // MSTPL2
inline constexpr std::uint16_t kMstpAd = 0x0001;          // MSTPL0
inline constexpr int kWoviVector = 20;
// 16-bit timer channel n: IMIA at kTimer16Vector + stride * n, IMIB and OVI after it.
inline constexpr int kTimer16Vector = 24;
inline constexpr int kTimer16VectorStride = 4;
// 8-bit timer pairs: CMIA of the even channel, its CMIB, CMIA/CMIB of the odd one, either's overflow.
inline constexpr int kTimer8Vector01 = 36;
inline constexpr int kTimer8Vector23 = 40;
// Count clock dividers by TCR.TPSC (16-bit timer; 1xx external) [F M-3044, M-3022] and by TCR.CKS
// (8-bit timer; 0 = no internal clock) [H 010; R the rest].
inline constexpr States kTimer16Dividers[4] = {1, 2, 4, 8};
inline constexpr States kTimer8Dividers[8] = {0, 8, 64, 8192, 0, 0, 0, 0};

// ---- A/D converter: registers [H], ADI (vector 23, IPRA3) [H], conversion states by ADCSR.CKS [R]
inline constexpr Address kAdBase = 0xFFFFE0;  // ADDRA; ADCSR at +8, ADCR at +9
inline constexpr int kAdiVector = 23;
inline constexpr int kAdChannels = 8;
inline constexpr States kAdConversionStates[2] = {266, 134};

}  // namespace zq::sim::chip
