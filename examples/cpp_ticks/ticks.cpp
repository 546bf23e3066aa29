// The board in C++ with h8300-elf GCC 12: registers as constexpr objects of a template, a class for
// the 16-bit timer's channel 0 whose compare match A interrupt (IMIA0) this program handles itself,
// and a class template that keeps the last readings. Every 2 ms tick the handler counts; main waits
// for each of the first eight ticks, keeps the tick count's square in the history and sends the
// history's sum ("sum 204") and then "done" on serial channel 1. The serial channel is set up by
// the constructor of a static object, which the start-up code runs before main ("constructed").
#include "interrupts.h"
#include "sci1.h"

namespace {

// A memory-mapped register of width T at a fixed address: reads and writes go to the device.
template <typename T, unsigned long kAddress>
struct Register {
  static volatile T& cell() { return *reinterpret_cast<volatile T*>(kAddress); }
  T read() const { return cell(); }
  void write(T value) const { cell() = value; }
  void set(T bits) const { cell() = static_cast<T>(cell() | bits); }
  void clear(T bits) const { cell() = static_cast<T>(cell() & ~bits); }
};

// The 16-bit timer's channel 0 (ITU), counting every 8 states and cleared at compare match A.
class Timer0 {
 public:
  static constexpr Register<unsigned char, 0xFFFF60UL> kStart{};      // TSTR: STR0 in bit 0
  static constexpr Register<unsigned char, 0xFFFF64UL> kInterrupt{};  // TISRA: IMIEA0 bit 4, IMFA0 bit 0
  static constexpr Register<unsigned char, 0xFFFF68UL> kControl{};    // TCR0
  static constexpr Register<unsigned int, 0xFFFF6AUL> kCounter{};     // TCNT0
  static constexpr Register<unsigned int, 0xFFFF6CUL> kCompareA{};    // GRA0

  static constexpr unsigned long kClockHz = ZQ5826_CLOCK_HZ;
  static constexpr unsigned int CountsFor(unsigned long period_us) {
    return static_cast<unsigned int>(kClockHz / 1000000UL * period_us / 8 - 1);
  }

  void start(unsigned int compare) {
    kControl.write(0x20 | 3);  // clear on GRA, clock / 8
    kCounter.write(0);
    kCompareA.write(compare);
    kInterrupt.clear(0x01);
    kInterrupt.set(0x10);
    kStart.set(0x01);
  }
  void stop() {
    kStart.clear(0x01);
    kInterrupt.clear(0x11);
  }
  // Inside the interrupt: the flag cleared, one more tick.
  void tick() {
    kInterrupt.clear(0x01);
    ticks_ = ticks_ + 1;
  }
  unsigned int ticks() const { return ticks_; }

 private:
  volatile unsigned int ticks_ = 0;
};

static_assert(Timer0::CountsFor(2000) == 3999, "2 ms at 16 MHz, every 8 states");

// The last N values, and their sum.
template <typename T, unsigned int N>
class History {
 public:
  void add(T value) {
    values_[next_] = value;
    next_ = (next_ + 1) % N;
    if (count_ < N) ++count_;
  }
  T sum() const {
    T total = 0;
    for (unsigned int i = 0; i < count_; ++i) total += values_[i];
    return total;
  }
  unsigned int count() const { return count_; }

 private:
  T values_[N] = {};
  unsigned int next_ = 0;
  unsigned int count_ = 0;
};

// Serial channel 1 at 9600 bit/s, set up before main.
class Console {
 public:
  Console() : ready_(sci1_init(9600) == 0) {
    if (ready_) sci1_print("constructed\r\n");
  }
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

Console console;
Timer0 timer;
History<unsigned long, 8> history;

// "sum " and the decimal digits of `value`, then CR LF.
void print_sum(unsigned long value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  sci1_print("sum ");
  while (n > 0) sci1_put(static_cast<unsigned char>(digits[--n]));
  sci1_print("\r\n");
}

}  // namespace

extern "C" void ZQ_INTERRUPT imia0_handler() { timer.tick(); }

int main() {
  if (!console.ready()) return 1;
  timer.start(Timer0::CountsFor(2000));
  zq_enable_interrupts();
  for (unsigned int step = 1; step <= 8; ++step) {
    while (timer.ticks() < step) zq_sleep();
    history.add(static_cast<unsigned long>(step) * step);
  }
  timer.stop();
  print_sum(history.sum());
  sci1_print("done\r\n");
  return 0;
}
