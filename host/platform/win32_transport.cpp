#include "win32_transport.h"

#include <setupapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tethra_protocol.h"

namespace slotio {

namespace {

// {28B0D529-C559-4697-BC5E-7E18A0DC629B}
const GUID CABLE_IFACE_GUID = {0x28B0D529, 0xC559, 0x4697, {0xBC, 0x5E, 0x7E, 0x18, 0xA0, 0xDC, 0x62, 0x9B}};

constexpr DWORD DIGCF_PRESENT_INTERFACES = 0x12;  // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE
constexpr DWORD INTERFACE_DATA_SIZE = 28;
// The fixed part of the detail record in a 32-bit program: the size field and one character.
constexpr DWORD DETAIL_RECORD_FIXED_SIZE = 5;
constexpr DWORD ACCESS_READ_WRITE = 0xC0000000;  // GENERIC_READ | GENERIC_WRITE
constexpr DWORD SHARE_READ_WRITE = 3;
constexpr DWORD OPEN_EXISTING_ONLY = 3;

static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == INTERFACE_DATA_SIZE, "slotio.exe is a 32-bit program");

HANDLE open_path(const char* path) {
  return CreateFileA(path, ACCESS_READ_WRITE, SHARE_READ_WRITE, nullptr, OPEN_EXISTING_ONLY, 0, nullptr);
}

// The device path of the first cable interface; only that cable is driven.
bool find_first_cable(HDEVINFO list, std::string& path) {
  SP_DEVICE_INTERFACE_DATA interface_data{};
  interface_data.cbSize = INTERFACE_DATA_SIZE;
  if (!SetupDiEnumDeviceInterfaces(list, nullptr, &CABLE_IFACE_GUID, 0, &interface_data)) return false;

  DWORD needed = 0;
  if (SetupDiGetDeviceInterfaceDetailA(list, &interface_data, nullptr, 0, &needed, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < DETAIL_RECORD_FIXED_SIZE) {
    return false;
  }
  auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::calloc(1, needed));
  if (detail == nullptr) return false;
  detail->cbSize = DETAIL_RECORD_FIXED_SIZE;
  const bool found = SetupDiGetDeviceInterfaceDetailA(list, &interface_data, detail, needed, nullptr, nullptr);
  if (found) path = detail->DevicePath;
  std::free(detail);
  return found;
}

// "<device path>\if000pipe00N", formed at whatever length the device path has.
std::string pipe_path(const std::string& device_path, int pipe) {
  const char* format = "%s\\if%03dpipe%03d";
  const int length = std::snprintf(nullptr, 0, format, device_path.c_str(), 0, pipe);
  std::vector<char> path(static_cast<std::size_t>(length) + 1);
  std::snprintf(path.data(), path.size(), format, device_path.c_str(), 0, pipe);
  return path.data();
}

// For the console control handler: the message pipe, and whether the run has
// been interrupted (the main thread then waits for the handler to end the
// process rather than go on with a transfer that was cut off).
HANDLE volatile g_message_pipe = INVALID_HANDLE_VALUE;
LONG volatile g_interrupted = 0;

void park_if_interrupted() {
  if (InterlockedCompareExchange(&g_interrupted, 0, 0) != 0) Sleep(INFINITE);
}

// The transfer that read_within() or write_within() bounds: the thread it runs
// on, and whether it is still pending. The timer's callback cancels it only
// while it is, and keeps trying (a cancel that came just before the transfer
// started finds nothing).
struct PendingTransfer {
  CRITICAL_SECTION lock;
  HANDLE thread = nullptr;
  bool pending = false;
  bool cancelled = false;
};

VOID CALLBACK cancel_pending_transfer(PVOID context, BOOLEAN) {
  auto* pending = static_cast<PendingTransfer*>(context);
  EnterCriticalSection(&pending->lock);
  if (pending->pending) {
    pending->cancelled = true;
    CancelSynchronousIo(pending->thread);
  }
  LeaveCriticalSection(&pending->lock);
}

constexpr DWORD CANCEL_RETRY_MS = 50;
// The transfers that the cable itself answers (messages, register replies,
// the words waiting in pipe 1) come at once; one still pending after this
// long is a cable gone wrong, and failing it ends the run instead of a wait
// for ever.
constexpr unsigned CABLE_ANSWER_MS = 10000;
// How long the console control handler waits for the cable to take its
// register write: a cable that listens takes a message at once.
constexpr unsigned INTERRUPT_MARK_MS = 500;

// A transfer may end before all the bytes asked for are there (a USB driver
// ends one at a short packet, a named pipe returns what it holds); the rest
// is read again. A read that fails or brings nothing fails; `got` says how
// many bytes came before.
bool read_all(HANDLE pipe, void* data, std::size_t n, std::size_t& got) {
  auto* at = static_cast<std::uint8_t*>(data);
  got = 0;
  while (got < n) {
    DWORD moved = 0;
    const BOOL done = ReadFile(pipe, at + got, static_cast<DWORD>(n - got), &moved, nullptr);
    if (moved > n - got) return false;
    got += moved;
    if (!done || moved == 0) return false;
  }
  return true;
}

// Runs transfer() on this thread, cancelled when it is still pending after
// `milliseconds`.
template <class Transfer>
Transport::ReadResult run_within(unsigned milliseconds, Transfer transfer) {
  PendingTransfer pending;
  InitializeCriticalSection(&pending.lock);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &pending.thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  pending.pending = true;
  HANDLE timer = nullptr;
  CreateTimerQueueTimer(&timer, nullptr, cancel_pending_transfer, &pending, milliseconds, CANCEL_RETRY_MS,
                        WT_EXECUTEDEFAULT);
  const bool done = transfer();
  EnterCriticalSection(&pending.lock);
  pending.pending = false;
  LeaveCriticalSection(&pending.lock);
  if (timer != nullptr) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);  // waits for a running callback
  CloseHandle(pending.thread);
  DeleteCriticalSection(&pending.lock);
  if (done) return Transport::ReadResult::DONE;
  return pending.cancelled ? Transport::ReadResult::TIMED_OUT : Transport::ReadResult::FAILED;
}

// run_within() for the main thread's transfers, which stop once the run is interrupted.
template <class Transfer>
Transport::ReadResult within(unsigned milliseconds, Transfer transfer) {
  const Transport::ReadResult result = run_within(milliseconds, transfer);
  park_if_interrupted();
  return result;
}

}  // namespace

Win32Transport::~Win32Transport() {
  if (g_message_pipe == pipes_[tethra::PIPE_MSG]) g_message_pipe = INVALID_HANDLE_VALUE;
}

void Win32Transport::close_all() {
  g_message_pipe = INVALID_HANDLE_VALUE;
  for (HANDLE& pipe : pipes_) {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    pipe = INVALID_HANDLE_VALUE;
  }
  if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  device_ = INVALID_HANDLE_VALUE;
}

bool Win32Transport::reopen() {
  close_all();
  return open();
}

void Win32Transport::mark_not_resident_on_interrupt() {
  InterlockedExchange(&g_interrupted, 1);
  const HANDLE pipe = g_message_pipe;
  if (pipe == INVALID_HANDLE_VALUE) return;
  const BYTE message[tethra::MSG_REGISTER_WRITE_SIZE] = {
      tethra::MSG_REGISTER, tethra::MSG_REGISTER_WRITE + tethra::REG_RESIDENT, 0, 0, 0, 0};
  // A cable may take no message while it still waits for the data, or for
  // the reading of the reply, that the main thread's last message announced,
  // and the main thread parks rather than move them: the write is then given
  // up. The register is clear anyway while an operation talks to the monitor.
  run_within(INTERRUPT_MARK_MS, [&] {
    DWORD written = 0;
    return WriteFile(pipe, message, sizeof message, &written, nullptr) != FALSE;
  });
}

bool Win32Transport::open() {
  HDEVINFO list = SetupDiGetClassDevsA(&CABLE_IFACE_GUID, nullptr, nullptr, DIGCF_PRESENT_INTERFACES);
  if (list == INVALID_HANDLE_VALUE) return false;
  std::string device_path;
  const bool found = find_first_cable(list, device_path);
  SetupDiDestroyDeviceInfoList(list);
  if (!found) return false;

  device_ = open_path(device_path.c_str());
  if (device_ == INVALID_HANDLE_VALUE) return false;

  // A pipe that does not open keeps an invalid handle, so its first transfer
  // fails and the run ends with a clear message.
  for (const int pipe : {tethra::PIPE_MSG, tethra::PIPE_OUT, tethra::PIPE_IN}) {
    pipes_[pipe] = open_path(pipe_path(device_path, pipe).c_str());
    DWORD returned = 0;
    DeviceIoControl(pipes_[pipe], tethra::IOCTL_PIPE_SETUP, nullptr, 0, nullptr, 0, &returned, nullptr);
  }
  g_message_pipe = pipes_[tethra::PIPE_MSG];
  return true;
}

bool Win32Transport::write(int pipe, const void* data, std::size_t n) {
  return write_within(pipe, data, n, CABLE_ANSWER_MS) == ReadResult::DONE;
}

bool Win32Transport::read(int pipe, void* data, std::size_t n) {
  return read_within(pipe, data, n, CABLE_ANSWER_MS) == ReadResult::DONE;
}

Transport::ReadResult Win32Transport::write_within(int pipe, const void* data, std::size_t n, unsigned milliseconds) {
  if (pipe != tethra::PIPE_MSG && pipe != tethra::PIPE_OUT) return ReadResult::FAILED;
  const HANDLE handle = pipes_[pipe];
  return within(milliseconds, [&] {
    DWORD written = 0;
    return WriteFile(handle, data, static_cast<DWORD>(n), &written, nullptr) && written == n;
  });
}

Transport::ReadResult Win32Transport::read_within(int pipe, void* data, std::size_t n, unsigned milliseconds) {
  if (pipe != tethra::PIPE_IN) return ReadResult::FAILED;
  auto* at = static_cast<std::uint8_t*>(data);
  const std::size_t early = std::min(n, taken_back_.size());
  std::copy_n(taken_back_.begin(), early, at);
  taken_back_.erase(taken_back_.begin(), taken_back_.begin() + static_cast<std::ptrdiff_t>(early));
  if (early == n) return ReadResult::DONE;
  const HANDLE handle = pipes_[pipe];
  std::size_t got = 0;
  const ReadResult result = within(milliseconds, [&] { return read_all(handle, at + early, n - early, got); });
  // The caller reopens the cable and reads on as if nothing had come.
  if (result == ReadResult::TIMED_OUT) taken_back_.insert(taken_back_.begin(), at, at + early + got);
  return result;
}

}  // namespace slotio
