# What a host developer gets: `cmake --install` and, from the Windows build, a ZIP made by
# CPack (`cpack` in the build folder) with SHA256SUMS beside it. The programs and both libraries
# go to bin/, side by side: Windows finds kroPltfm.dll beside bmpplug.dll (loaded with the
# altered search path), Linux through the plug-in's run path $ORIGIN. lib/ holds what a host
# links or builds with: import libraries, the CMake package and pkg-config files.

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
install(FILES include/bmpplug.h include/bmpplug_helpers.h include/kroPltfm.h DESTINATION include)
# The host developer's pages the README and the headers link: each call's edge cases in full.
install(DIRECTORY docs/ DESTINATION docs)
install(FILES examples/CMakeLists.txt examples/read_bitmap.c examples/write_bitmap.c examples/linked_host.c
        DESTINATION examples)
# The stand-in's source, a start for a host's own platform library.
install(FILES platform/kro_memory.cpp platform/kro_heap_windows.cpp platform/kro_heap_posix.cpp DESTINATION platform)
install(FILES LICENSE THIRD-PARTY-NOTICES CHANGELOG.md DESTINATION .)
if(WIN32)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/bmpplug.pdb DESTINATION bin)
  install(FILES src/plugin/bmpplug.def platform/kroPltfm.def
                ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/bmpplug.lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/kroPltfm.lib
          DESTINATION lib)
endif()

# The release's README.md: this README but the sections about the repository.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bundle/README.md
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/README.md -DOUT=${CMAKE_BINARY_DIR}/bundle/README.md
          -P ${CMAKE_SOURCE_DIR}/cmake/bundle_readme.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/bundle_readme.cmake
  COMMENT "The release's README.md")
add_custom_target(bundle_readme ALL DEPENDS ${CMAKE_BINARY_DIR}/bundle/README.md)
install(FILES ${CMAKE_BINARY_DIR}/bundle/README.md DESTINATION .)

# find_package(bmpplug): the imported targets, and a version file that takes any 1.x release
# for a request of 1.0 and refuses other than 32-bit targets.
include(CMakePackageConfigHelpers)
configure_file(cmake/package/bmpplugConfig.cmake.in ${CMAKE_BINARY_DIR}/bundle/bmpplugConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/bundle/bmpplugConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/bundle/bmpplugConfig.cmake ${CMAKE_BINARY_DIR}/bundle/bmpplugConfigVersion.cmake
        DESTINATION lib/cmake/bmpplug)

# pkg-config: the import libraries on Windows, the shared libraries (in bin/) on Linux.
if(WIN32)
  set(BMPPLUG_PC_LIBDIR lib)
else()
  set(BMPPLUG_PC_LIBDIR bin)
endif()
foreach(library bmpplug kroPltfm)
  set(BMPPLUG_PC_NAME ${library})
  if(library STREQUAL "bmpplug")
    set(BMPPLUG_PC_DESCRIPTION "BMP codec plug-in (32-bit x86): host interface and the plug-in to link")
  else()
    set(BMPPLUG_PC_DESCRIPTION "Platform library interface of the BMP codec plug-in, and the stand-in to link")
  endif()
  configure_file(cmake/package/pkg-config.pc.in ${CMAKE_BINARY_DIR}/bundle/${library}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/bundle/${library}.pc DESTINATION lib/pkgconfig)
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME bmpplug)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_SYSTEM_NAME linux-i386)
endif()
set(CPACK_PACKAGE_FILE_NAME bmpplug-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/checksums.cmake)
include(CPack)
