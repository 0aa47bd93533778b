# What `cmake --install` puts under the prefix (CMAKE_INSTALL_PREFIX, or --prefix):
#   include/animora/          animora.h (the public interface), version.h, and the core's headers
#                             (gif/, gif/reduce/, platform/)
#   lib/libanimora.so.*       the library (lib/libanimora.a with ANIMORA_SHARED=OFF)
#   lib/cmake/Animora/        the CMake package: find_package(Animora) gives Animora::animora
#   lib/pkgconfig/animora.pc  for pkg-config --cflags --libs animora
#   bin/                      the programs (installed where they are built) and the tools
#   lib/pythonX.Y/site-packages/  the Python module, when pybind11 is installed (python/)
#   share/doc/animora/        LICENSE, README.md, CHANGELOG.md
# Every file is placed relative to the prefix, so an installed tree can be moved as a whole.

include(CMakePackageConfigHelpers)

set(ANIMORA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Animora)

install(TARGETS animora_library EXPORT AnimoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Headers: the version, then the core's folders as they are in the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/src/animora/animora.h ${ANIMORA_LAYER_ROOTS}/version/animora/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/animora)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/animora/platform
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/gif/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/animora/gif
  FILES_MATCHING PATTERN "*.h")

# The CMake package. A static libanimora brings its private dependencies with it, so the
# package then finds them for its users.
if(ANIMORA_SHARED)
  set(ANIMORA_PACKAGE_DEPENDENCIES "")
  set(ANIMORA_PC_PRIVATE "")
else()
  set(ANIMORA_PACKAGE_DEPENDENCIES "find_dependency(JPEG)\nfind_dependency(PNG)")
  set(ANIMORA_PC_PRIVATE "Requires.private: libjpeg libpng")
endif()
install(EXPORT AnimoraTargets NAMESPACE Animora:: DESTINATION ${ANIMORA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/AnimoraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/AnimoraConfig.cmake INSTALL_DESTINATION ${ANIMORA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/AnimoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/AnimoraConfig.cmake ${PROJECT_BINARY_DIR}/package/AnimoraConfigVersion.cmake
  DESTINATION ${ANIMORA_CMAKE_DIR})

# animora.pc finds the prefix from its own place (${pcfiledir}), so it holds for any --prefix.
file(RELATIVE_PATH ANIMORA_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ANIMORA_PC_PREFIX "${ANIMORA_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/animora.pc.in ${PROJECT_BINARY_DIR}/package/animora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/animora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/animora)
