// Message queue drain (see message_pump.h).
#include "ui/message_pump.h"

#include <windows.h>
#include <cstdlib>

int PumpMessages() {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        // A quit request ends the process with its posted code instead of returning.
        if (msg.message == WM_QUIT) exit((int)msg.wParam);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        count++;
    }
    // Zero when the queue was already empty.
    return count;
}
