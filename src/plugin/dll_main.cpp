// The library entry point the Windows loader calls.
#include <windows.h>

// The module needs no set-up or tear-down for any reason the loader calls with.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
