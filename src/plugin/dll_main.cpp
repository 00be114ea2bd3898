// The library entry point, which the Windows loader calls directly: the DLL links no C runtime,
// whose start-up would set up a heap of its own and allocate from it before any host call.
#include <windows.h>

// The module needs no set-up or tear-down for any reason the loader calls with.
extern "C" BOOL WINAPI DllEntry(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
