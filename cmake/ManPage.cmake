# Writes a manual page (section 1, gzip-compressed) for one of our programs, so that the page
# says what the program itself says and cannot fall behind it:
#   cmake -DNAME=prog -DSUMMARY="one line" -DVERSION=1.0 -DOUTPUT=prog.1.gz
#         (-DPROGRAM=path/to/prog | -DSOURCE=path/to/prog.cpp) -P ManPage.cmake
# With PROGRAM the page is the program's --help: the lines up to the first empty one are the
# synopsis, the rest the description. With SOURCE (the tools) it is the comment that opens the
# source file: its first line is the synopsis, the rest the description. Both are kept as the
# program lays them out (no refilling), which is how they read best.

foreach(required NAME SUMMARY VERSION OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "ManPage.cmake needs -D${required}=...")
  endif()
endforeach()

if(DEFINED PROGRAM)
  execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
  endif()
  string(FIND "${text}" "\n\n" split)
  string(SUBSTRING "${text}" 0 ${split} synopsis)
  math(EXPR split "${split} + 2")
  string(SUBSTRING "${text}" ${split} -1 description)
elseif(DEFINED SOURCE)
  file(STRINGS ${SOURCE} lines)
  set(synopsis "")
  set(description "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^//")
      break()
    endif()
    string(REGEX REPLACE "^// ?" "" line "${line}")
    if(synopsis STREQUAL "")
      set(synopsis "${line}")
    else()
      string(APPEND description "${line}\n")
    endif()
  endforeach()
  string(STRIP "${description}" description)
else()
  message(FATAL_ERROR "ManPage.cmake needs -DPROGRAM=... or -DSOURCE=...")
endif()

# Text as roff shows it literally: backslashes doubled, minus signs as such, and no line taken
# for a request because it starts with a dot or an apostrophe.
function(roff_escape out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(TOUPPER "${NAME}" title)
roff_escape(name_text "${NAME}")
roff_escape(summary_text "${SUMMARY}")
roff_escape(synopsis_text "${synopsis}")
roff_escape(description_text "${description}")
string(STRIP "${description_text}" description_text)
set(page ".TH ${title} 1 \"\" \"Animora ${VERSION}\" \"User Commands\"
.SH NAME
${name_text} \\- ${summary_text}
.SH SYNOPSIS
.nf
${synopsis_text}
.fi
.SH DESCRIPTION
.nf
${description_text}
.fi
")
if(DEFINED SEE_ALSO)
  roff_escape(see_also_text "${SEE_ALSO}")
  string(APPEND page ".SH SEE ALSO\n${see_also_text}\n")
endif()

get_filename_component(folder ${OUTPUT} DIRECTORY)
get_filename_component(plain ${OUTPUT} NAME_WLE)
file(WRITE ${folder}/${plain} "${page}")
# gzip -n: no name or time stamp in the archive, so the same page gives the same bytes.
execute_process(COMMAND gzip -9nf ${folder}/${plain} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed (${status})")
endif()
