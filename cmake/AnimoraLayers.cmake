# The layers of the code, bottom to top: platform -> reduction -> GIF core -> application. Each is
# a target of its own that links only the layers below it, and each publishes its headers under
# an include root of its own in the build tree that holds nothing but that layer's folder. So
# `#include "gif/frame.h"` resolves in the GIF core and above, and fails to build in the platform
# or reduction layer: there is no shared root (such as src/) through which an upward include
# could resolve.
#
# The roots are folders of symbolic links in the build tree; the sources stay where they are:
#   <build>/layers/platform/platform      -> src/platform
#   <build>/layers/vocabulary/gif/*.h     -> src/gif/messages.h, src/gif/settings.h
#   <build>/layers/reduce/gif/reduce      -> src/gif/reduce
#   <build>/layers/gif/gif                -> src/gif
#   <build>/layers/app/app                -> src/app

set(ANIMORA_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

# animora_publish(<target> <root> <include path> <source path>)
# Makes <source path> (a folder or one file) includable by users of <target> as
# `#include "<include path>[/...]"` through the include root <build>/layers/<root>.
function(animora_publish target root include_path source_path)
  set(link ${ANIMORA_LAYER_ROOTS}/${root}/${include_path})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${source_path} ${link} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${ANIMORA_LAYER_ROOTS}/${root})
  else()
    target_include_directories(${target} PUBLIC ${ANIMORA_LAYER_ROOTS}/${root})
  endif()
endfunction()
