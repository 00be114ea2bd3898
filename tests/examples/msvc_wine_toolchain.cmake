# An MSVC-style toolchain without Microsoft's SDK, with which the bundle test builds the example
# project from the unpacked release: clang for i686-pc-windows-msvc, linking with lld-link, and
# Wine's Windows headers, import libraries and C runtime start-up (Debian's libwine-dev:i386) in
# place of the Windows SDK and the universal C runtime. The import libraries are linked under
# the names MSVC's toolchain gives them (kernel32.lib, ...), from a folder of links in the build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)

set(wine_headers /usr/include/wine/wine)
set(wine_libraries /usr/lib/i386-linux-gnu/wine/i386-windows)
set(sdk_libraries ${CMAKE_BINARY_DIR}/wine-sdk-lib)
file(MAKE_DIRECTORY ${sdk_libraries})
foreach(library kernel32 user32 gdi32 winspool shell32 ole32 oleaut32 uuid comdlg32 advapi32 version ntdll ucrtbase winecrt0)
  if(NOT EXISTS ${sdk_libraries}/${library}.lib)
    file(CREATE_LINK ${wine_libraries}/lib${library}.a ${sdk_libraries}/${library}.lib SYMBOLIC)
  endif()
endforeach()

set(CMAKE_C_FLAGS_INIT "-isystem ${wine_headers}/msvcrt -isystem ${wine_headers}/windows")
# Wine's C runtime in place of Microsoft's: its start-up (mainCRTStartup, calling main), the
# universal C runtime, and ntdll for what a compiler calls (__chkstk, the 64-bit divisions).
# Its import libraries carry no safe exception handler tables.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-Xlinker /libpath:${sdk_libraries} -Xlinker /nodefaultlib -Xlinker /entry:mainCRTStartup -Xlinker /safeseh:no")
set(CMAKE_C_STANDARD_LIBRARIES "-lwinecrt0 -lucrtbase -lntdll -lkernel32" CACHE STRING "" FORCE)
