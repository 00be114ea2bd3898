# The two DLLs as Windows expects them: the compiler runtime linked in, the standard-convention
# functions exported undecorated by the .def (GetPlugInfo, not GetPlugInfo@4), and import
# libraries that map the decorated names a caller's declarations reference
# (__imp__GetPlugInfo@4) onto those exports, as the system's own import libraries do: a MinGW
# one from binutils' dlltool, and an MSVC-style one from LLVM's. The linker's own import
# library would define the undecorated names only, so it is replaced by dlltool's.

find_program(MINGW_DLLTOOL i686-w64-mingw32-dlltool REQUIRED)
find_program(LLVM_DLLTOOL llvm-dlltool REQUIRED)

# bmpplug_windows_dll(TARGET DEF): TARGET.dll exports what DEF lists, and lib/ receives
# libTARGET.dll.a and TARGET.lib made from DEF.
function(bmpplug_windows_dll target def)
  set_target_properties(${target} PROPERTIES PREFIX "" LINK_DEPENDS ${def})
  target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static ${def} -Wl,--kill-at)
  # Run in the library folder with bare file names: dlltool names the symbols of its import
  # library after the output path, which would carry the build folder into the bundle.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${MINGW_DLLTOOL} -k -d ${def} -l $<TARGET_LINKER_FILE_NAME:${target}>
    COMMAND ${LLVM_DLLTOOL} -m i386 -k -d ${def} -l ${target}.lib
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:${target}>
    BYPRODUCTS ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.lib
    COMMENT "Import libraries of ${target}.dll")
endfunction()
