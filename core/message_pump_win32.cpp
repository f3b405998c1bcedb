/*
 * Drains the calling thread's message queue one message at a time, by count or by time. Both
 * pumping functions rest on dispatchNextMessage, whose false result ends a round.
 */
#include "core/message_pump_win32.h"

#include <windows.h>

namespace rp {
namespace {

// Keyboard, mouse and non-client mouse messages.
bool isInputMessage(UINT message) {
  return (message >= 0x100 && message <= 0x109) || (message >= 0x200 && message <= 0x20E) ||
         (message >= 0xA0 && message <= 0xAD);
}

}  // namespace

bool dispatchNextMessage(bool dropInput) {
  MSG message;
  for (;;) {
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    if (!dropInput || !isInputMessage(message.message)) break;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return true;
}

int pumpMessages(int limit) {
  int dispatched = 0;
  while ((limit <= 0 || dispatched < limit) && dispatchNextMessage()) ++dispatched;
  return dispatched;
}

void pumpMessagesFor(unsigned milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    pumpMessages();
    // Unsigned subtraction stays right when the tick count wraps to 0. The check below keeps the
    // remaining wait above 0.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
  }
}

}  // namespace rp
