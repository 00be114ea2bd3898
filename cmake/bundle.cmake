# What a host developer gets: `cmake --install` and, from the Windows build, a ZIP made by
# CPack (`cpack` in the build folder). The programs and both libraries go to bin/, side by
# side: Windows finds kroPltfm.dll beside bmpplug.dll (loaded with the altered search path),
# Linux through the plug-in's run path $ORIGIN.

if(WIN32)
  # A version resource in each shipped binary, from the project's version, and no link time
  # stamp, so that two builds of one commit give the same bytes.
  function(bmpplug_windows_version target file_name file_type description)
    set(VERSION_FILE_NAME ${file_name})
    set(VERSION_FILE_TYPE ${file_type})
    set(VERSION_DESCRIPTION ${description})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_BINARY_DIR}/version/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/version/${target}.rc)
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  endfunction()
  enable_language(RC)
  bmpplug_windows_version(bmpplug bmpplug.dll VFT_DLL "BMP codec plug-in")
  bmpplug_windows_version(kroPltfm kroPltfm.dll VFT_DLL "Stand-in for the host platform library")
  # Without a symbol table (the import library's symbols carry the build folder's path), but
  # with the public symbols in bmpplug.pdb beside it, for Windows debuggers: the DLL names it
  # by its bare file name, with a GUID made from the DLL's own bytes.
  target_link_options(bmpplug PRIVATE -s -Wl,--pdb=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/bmpplug.pdb)
  bmpplug_windows_version(bmphost bmphost.exe VFT_APP "Reference host of the BMP codec plug-in")
  foreach(example read_bitmap write_bitmap)
    target_link_options(${example} PRIVATE -Wl,--no-insert-timestamp)
  endforeach()
endif()

# Both DLLs with their import libraries; the stand-in platform library is only a stand-in (a
# host ships its own), but its import library and .def serve whatever links against the
# platform library.
install(TARGETS bmpplug kroPltfm
        RUNTIME DESTINATION bin
        LIBRARY DESTINATION bin
        ARCHIVE DESTINATION lib)
install(TARGETS bmphost read_bitmap write_bitmap RUNTIME DESTINATION bin)
install(FILES include/bmpplug.h include/kroPltfm.h DESTINATION include)
install(FILES examples/read_bitmap.c examples/write_bitmap.c DESTINATION examples)
install(FILES cmake/bundle-readme.txt DESTINATION . RENAME README.txt)
if(WIN32)
  install(FILES src/plugin/bmpplug.def platform/kroPltfm.def
                ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/bmpplug.lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/kroPltfm.lib
          DESTINATION lib)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME bmpplug)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_SYSTEM_NAME linux-i386)
endif()
set(CPACK_PACKAGE_FILE_NAME bmpplug-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
include(CPack)
