# Creates the Wine prefix the Windows check runs in, once; a prefix left half-made by an
# interrupted first start is made afresh.
# -DWINEBOOT=<wineboot> -DWINESERVER=<wineserver> -DPREFIX=<directory>
cmake_minimum_required(VERSION 3.25)
if(EXISTS "${PREFIX}/system.reg" AND EXISTS "${PREFIX}/drive_c/windows/system32")
  return()
endif()
if(NOT EXISTS "${WINEBOOT}" OR NOT EXISTS "${WINESERVER}")
  message(FATAL_ERROR "wineboot or wineserver not found; install wine32")
endif()
file(REMOVE_RECURSE "${PREFIX}")
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
# No Mono or Gecko: the check needs neither, and their installers would ask.
set(ENV{WINEDLLOVERRIDES} "mscoree=;mshtml=")
execute_process(COMMAND "${WINEBOOT}" -i RESULT_VARIABLE boot_result)
# wineboot returns before the server has written the registry out.
execute_process(COMMAND "${WINESERVER}" -w RESULT_VARIABLE wait_result)
if(NOT boot_result EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
  message(FATAL_ERROR "wineboot -i could not create ${PREFIX} (result ${boot_result}, wineserver ${wait_result})")
endif()
