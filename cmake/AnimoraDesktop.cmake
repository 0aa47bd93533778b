# What makes the installed Animora a desktop program (desktop/ holds the sources):
#   share/applications/org.animora.Animora.desktop   the menu entry and "Open with" for the
#                                                    picture types Animora reads
#   share/metainfo/org.animora.Animora.metainfo.xml  what software centres show
#   share/icons/hicolor/*/apps/animora.{svg,png}     the icon, drawn as SVG, with PNG sizes
#   share/man/man1/*.1.gz                            a manual page for animora, animora-qt and
#                                                    every tool, made from what each program says
# and the Debian package of the whole install (cpack -G DEB in the build folder).

# Where the project lives on the web: the metainfo's home page and its screenshots (the
# docs/*.png of the source tree, published under that address).
set(ANIMORA_HOMEPAGE "https://animora.example.org" CACHE STRING "The project's home page, for the AppStream metainfo")

# The release's date, as the metainfo and the Debian changelog give it: today, or the time
# SOURCE_DATE_EPOCH names for a build that must give the same bytes again.
string(TIMESTAMP ANIMORA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP release_date "%a, %d %b %Y 00:00:00 +0000" UTC)

set(desktop_dir ${PROJECT_SOURCE_DIR}/desktop)
set(ANIMORA_DESKTOP_FILE ${desktop_dir}/org.animora.Animora.desktop)
set(ANIMORA_METAINFO_FILE ${PROJECT_BINARY_DIR}/desktop/org.animora.Animora.metainfo.xml)
configure_file(${desktop_dir}/org.animora.Animora.metainfo.xml.in ${ANIMORA_METAINFO_FILE} @ONLY)

if(ANIMORA_APP)
  install(FILES ${ANIMORA_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${ANIMORA_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  install(FILES ${desktop_dir}/icons/animora.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${desktop_dir}/icons/animora-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps RENAME animora.png)
  endforeach()
endif()

# The manual pages, built with the programs they describe.
set(ANIMORA_MAN_PAGES)
function(animora_man_page name summary)
  set(output ${PROJECT_BINARY_DIR}/man/${name}.1.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} "-DSUMMARY=${summary}" -DVERSION=${PROJECT_VERSION} -DOUTPUT=${output}
      ${ARGN} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Writing the manual page of ${name}" VERBATIM)
  set(ANIMORA_MAN_PAGES ${ANIMORA_MAN_PAGES} ${output} PARENT_SCOPE)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
if(ANIMORA_APP)
  animora_man_page(animora "make one looping animated GIF from pictures, or open the window"
    -DPROGRAM=$<TARGET_FILE:animora> "-DSEE_ALSO=animora-qt(1), gifinspect(1), gifoptimize(1)")
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/animora.1.gz DEPENDS animora APPEND)
  animora_man_page(animora-qt "the window and the command line of animora in one program"
    -DPROGRAM=$<TARGET_FILE:animora-qt> "-DSEE_ALSO=animora(1): animora starts animora-qt for the window and for captions")
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/animora-qt.1.gz DEPENDS animora-qt APPEND)
endif()
set(tool_summaries
  "gifdemo=build a small animated GIF with the library alone"
  "gifinspect=print what the library reads from a GIF file, as JSON"
  "gifoptimize=make an animated GIF smaller with the library's optimiser"
  "gifrender=play a GIF with the library and write every frame shown as a picture"
  "picinspect=decode a picture as Animora does and write it as a PAM file")
foreach(entry IN LISTS tool_summaries)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
  set(tool ${CMAKE_MATCH_1})
  if(TARGET ${tool})
    animora_man_page(${tool} "${CMAKE_MATCH_2}" -DSOURCE=${PROJECT_SOURCE_DIR}/tools/${tool}.cpp)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${tool}.1.gz DEPENDS ${PROJECT_SOURCE_DIR}/tools/${tool}.cpp
      APPEND)
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${ANIMORA_MAN_PAGES})

# The Debian package: everything `cmake --install` puts under /usr, made with `cpack -G DEB`.
# Debian asks every package for its licence as share/doc/<package>/copyright and a changelog of
# its own format as changelog.gz; both are made from our LICENSE and version, and installed with
# the other documents.
set(CPACK_PACKAGE_CONTACT "The Animora developers <developers@animora.example.org>")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(STRIP "${license_text}" license_text)
string(REGEX MATCH "Copyright [(]c[)] ([^\n]+)" _ "${license_text}")
set(license_holders ${CMAKE_MATCH_1})
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " license_text "${license_text}")
file(WRITE ${PROJECT_BINARY_DIR}/desktop/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Animora\n\n"
  "Files: *\n"
  "Copyright: ${license_holders}\n"
  "License: ${ANIMORA_LICENSE}\n ${license_text}\n")
file(WRITE ${PROJECT_BINARY_DIR}/desktop/changelog
  "animora (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}; its changes are in /usr/share/doc/animora/CHANGELOG.md.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${release_date}\n")
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/desktop/changelog)
install(FILES ${PROJECT_BINARY_DIR}/desktop/copyright ${PROJECT_BINARY_DIR}/desktop/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/animora)
# The library's cache is refreshed by dpkg's trigger, once for all packages installed together.
file(WRITE ${PROJECT_BINARY_DIR}/desktop/triggers "activate-noawait ldconfig\n")
set(CPACK_PACKAGE_NAME animora)
set(CPACK_PACKAGE_VENDOR "The Animora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GIF library and program that turns pictures into animated GIFs")
set(CPACK_PACKAGE_DESCRIPTION "Animora makes one looping animated GIF from a list of BMP, JPEG, PNG and
GIF pictures, in a window or on the command line, and plays GIF files. The
package holds the program, its tools, the library libanimora with its
headers, and the desktop integration.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${ANIMORA_HOMEPAGE})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module, when built, is made for one Python version: the package needs that one.
if(TARGET animora_python AND ANIMORA_PYTHON_DIR MATCHES "python([0-9]+)[.]([0-9]+)")
  math(EXPR python_next "${CMAKE_MATCH_2} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}), python3 (<< ${CMAKE_MATCH_1}.${python_next})")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/desktop/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
