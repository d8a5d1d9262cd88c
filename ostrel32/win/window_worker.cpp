// Each stream's worker: a thread that owns a hidden window and dispatches every message with
// the stream's binary semaphore held.
#include "ostrel32/win/win_platform.h"

#include <exception>

namespace ostrel {
namespace {

const char kOutClass[] = "KVWaveOut";
const char kInClass[] = "KVWaveIn";

HINSTANCE ModuleInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ModuleInstance), &module);
  return module;
}

}  // namespace

WindowWorker::WindowWorker(StreamKind kind, StreamClient* client)
    : className_(kind == StreamKind::Output ? kOutClass : kInClass), client_(client) {
  // Register the class once per process: a second registration fails harmlessly.
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = ModuleInstance();
  wc.hbrBackground = reinterpret_cast<HBRUSH>(6);
  wc.lpszClassName = className_;
  WNDCLASSA existing;
  if (!GetClassInfoA(wc.hInstance, className_, &existing)) RegisterClassA(&wc);
  semaphore_ = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, &threadId_);
  while (thread_ && !ready_) Sleep(0);
}

WindowWorker::~WindowWorker() {
  CloseAndJoin();
  if (semaphore_) CloseHandle(semaphore_);
}

DWORD WINAPI WindowWorker::ThreadMain(void* self) {
  static_cast<WindowWorker*>(self)->Run();
  return 0;
}

void WindowWorker::Run() {
  MSG queue;
  PeekMessageA(&queue, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's message queue
  hwnd_ = CreateWindowA(className_, className_, 0, 0, 0, 0, 0, nullptr, nullptr, ModuleInstance(),
                        this);
  client_->WorkerStarted(this);
  ready_ = true;
  MSG msg;
  while (ready_) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const bool held = Acquire(kSemaphoreWaitMs);
      if (msg.hwnd == nullptr) {
        Handle(msg.message, msg.wParam, msg.lParam);  // no window: thread messages
      } else {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      if (held) Release();
    } else {
      WaitMessage();
    }
  }
  client_->WorkerEnding();
  DestroyWindow(hwnd_);
}

LRESULT CALLBACK WindowWorker::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<WindowWorker*>(GetWindowLongPtrA(hwnd, 0));
  if (self && self->Handle(msg, wParam, lParam)) return 0;
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool WindowWorker::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      ready_ = false;  // ends the loop; the window goes when the thread ends
      return true;
    case MM_WOM_OPEN:
    case MM_WOM_DONE:
    case MM_WOM_CLOSE:
    case MM_WIM_OPEN:
    case MM_WIM_DATA:
    case MM_WIM_CLOSE:
      try {
        client_->HandleMessage(msg, uintptr_t(wParam), uintptr_t(lParam));
      } catch (const std::exception&) {
        // No exception may unwind through the system's dispatch: that buffer is lost.
      }
      return true;
    default:
      return false;
  }
}

// Without a hidden window (no window station) the thread's own queue carries the messages.
void WindowWorker::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd_)
    PostMessageA(hwnd_, msg, wParam, lParam);
  else
    PostThreadMessageA(threadId_, msg, wParam, lParam);
}

void WindowWorker::PostNotify(uint32_t message, uintptr_t device, uintptr_t param) {
  Post(message, WPARAM(device), LPARAM(param));
}

bool WindowWorker::Acquire(uint32_t ms) {
  return WaitForSingleObject(semaphore_, ms) == WAIT_OBJECT_0;
}

void WindowWorker::Release() { ReleaseSemaphore(semaphore_, 1, nullptr); }

void WindowWorker::CloseAndJoin() {
  if (!thread_) return;
  Post(WM_CLOSE, 0, 0);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

}  // namespace ostrel
