// The Win32 serial port on two COM ports joined like a null-modem cable. Under Wine the Windows
// build's CTest fixture maps a pair of pseudo-terminals that socat joins (link/tests/wine_com_pair.sh);
// ZQ_TEST_COM_PAIR names the two ports, e.g. "COM20,COM21".
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "link/port.h"
#include "link/win32_port_errors.h"

namespace zq::link {
namespace {

// The errors of a read, a write or a status query that make the line lost, and those that do not
// (a time-out, a request still under way): a lost port is told apart from a board that does not answer.
TEST(Win32PortErrors, OnlyAGoneDeviceMakesTheLineLost) {
  struct Case {
    DWORD error;
    bool gone;
  };
  const Case cases[] = {
      {ERROR_BAD_COMMAND, true},       {ERROR_DEVICE_REMOVED, true}, {ERROR_DEVICE_NOT_CONNECTED, true},
      {ERROR_OPERATION_ABORTED, true}, {ERROR_ACCESS_DENIED, true},  {ERROR_GEN_FAILURE, true},
      {ERROR_DEV_NOT_EXIST, true},     {ERROR_NOT_READY, true},      {ERROR_INVALID_HANDLE, true},
      {ERROR_SUCCESS, false},          {ERROR_SEM_TIMEOUT, false},   {ERROR_COUNTER_TIMEOUT, false},
      {ERROR_IO_PENDING, false},       {ERROR_MORE_DATA, false},     {ERROR_INVALID_PARAMETER, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Win32PortGone(c.error), c.gone) << "error " << c.error;
}

class Win32PortPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* pair = std::getenv("ZQ_TEST_COM_PAIR");
    const std::string names = pair ? pair : "";
    const std::size_t comma = names.find(',');
    if (comma != std::string::npos) {
      a_ = names.substr(0, comma);
      b_ = names.substr(comma + 1);
    }
    if (a_.empty() || b_.empty()) {
      GTEST_SKIP() << "needs two joined COM ports named in ZQ_TEST_COM_PAIR (\"COM20,COM21\"); the "
                      "Windows build's CTest runs map them to a socat pseudo-terminal pair under Wine";
    }
  }

  // Opens and sets up a port as a run does.
  static std::unique_ptr<SerialLine> Open(const std::string& name) {
    std::unique_ptr<SerialLine> line = OpenNativePort(name);
    if (line) line->Setup();
    return line;
  }

  // What the port's previous user might have left: XON/XOFF both ways, DTR on, RTS handshaking.
  static void LeaveXonXoffOn(const std::string& name) {
    const std::string device = "\\\\.\\" + name;  // COM10 and above only with the device prefix
    HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.fBinary = 1;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    EXPECT_TRUE(SetCommState(h, &dcb)) << "error " << GetLastError();
    CloseHandle(h);
  }

  static std::vector<std::uint8_t> Receive(SerialLine& line, std::size_t n) {
    std::vector<std::uint8_t> got;
    while (got.size() < n) {
      const auto byte = line.Receive();
      if (!byte) break;
      got.push_back(*byte);
    }
    return got;
  }

  std::string a_, b_;
};

// Every byte value, 0x00 and the XON/XOFF characters included, passes both ways unchanged, also on a
// port whose previous user left XON/XOFF on: the setup turns it off whatever the driver accepts.
TEST_F(Win32PortPairTest, EveryByteValuePassesBothWaysAfterAPreviousUserLeftXonXoffOn) {
  LeaveXonXoffOn(a_);
  LeaveXonXoffOn(b_);
  std::unique_ptr<SerialLine> a = Open(a_);
  std::unique_ptr<SerialLine> b = Open(b_);
  ASSERT_TRUE(a && b);
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  // In frames of 34 bytes, each followed by its reading, as a run sends them.
  for (std::size_t at = 0; at < all.size(); at += 34) {
    const std::size_t n = std::min<std::size_t>(34, all.size() - at);
    a->Send(all.data() + at, n);
    EXPECT_EQ(Receive(*b, n), std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(at),
                                                        all.begin() + static_cast<std::ptrdiff_t>(at + n)))
        << "a to b from byte " << at;
    b->Send(all.data() + at, n);
    EXPECT_EQ(Receive(*a, n), std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(at),
                                                        all.begin() + static_cast<std::ptrdiff_t>(at + n)))
        << "b to a from byte " << at;
  }
}

// Bytes that reached the port before this run opened it are no answer: the setup discards them.
TEST_F(Win32PortPairTest, InputWaitingBeforeTheOpenIsDiscarded) {
  std::unique_ptr<SerialLine> b = Open(b_);
  ASSERT_TRUE(b);
  const std::uint8_t stale[] = {'T', 0x00, 0xAA};
  b->Send(stale, sizeof stale);
  Sleep(200);
  std::unique_ptr<SerialLine> a = Open(a_);
  ASSERT_TRUE(a);
  const std::uint8_t fresh = 0x42;
  b->Send(&fresh, 1);
  EXPECT_EQ(a->Receive(), std::optional<std::uint8_t>{0x42});
}

// With nothing sent, a read gives up after the answer time-out of 5010 ms, not much earlier or later.
TEST_F(Win32PortPairTest, ReceiveWithoutAnAnswerWaitsTheAnswerTimeOut) {
  std::unique_ptr<SerialLine> a = Open(a_);
  ASSERT_TRUE(a);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(a->Receive(), std::nullopt);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(waited.count(), kAnswerTimeoutMs - 50);
  EXPECT_LT(waited.count(), kAnswerTimeoutMs + 3000);
}

TEST(Win32Port, MissingPortDoesNotOpen) {
  for (const char* name : {"COM9", "COM200", "", "\\\\.\\COM201"}) {
    EXPECT_EQ(OpenNativePort(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace zq::link
