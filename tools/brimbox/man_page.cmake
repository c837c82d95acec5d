# Writes brimbox's manual page with help2man from the tool's own help: the
# main --help, then each command's --help in a COMMANDS section, so that the
# page cannot drift from the tool.
# Usage: cmake -DBRIMBOX=tool -DHELP2MAN=help2man -DOUTPUT=brimbox.1 -P man_page.cmake
execute_process(COMMAND ${BRIMBOX} __complete "" OUTPUT_VARIABLE commands RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${BRIMBOX} did not list its commands")
endif()
string(STRIP "${commands}" commands)
string(REPLACE "\n" ";" commands "${commands}")

set(include "[COMMANDS]\n")
foreach(command IN LISTS commands)
  execute_process(COMMAND ${BRIMBOX} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${BRIMBOX} ${command} --help failed")
  endif()
  # roff: a leading dot or quote would start a request; backslashes escape.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND include ".SS \"brimbox ${command}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND include "[FILES]\n.nf\nThe bash completion script: share/bash-completion/completions/brimbox\n.fi\n")
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(WRITE ${dir}/brimbox.h2m "${include}")

execute_process(COMMAND ${HELP2MAN} --no-info --section 1
                        --name "render pictures and video through the Framewick Brimbox effects pack"
                        --include ${dir}/brimbox.h2m --output ${OUTPUT} ${BRIMBOX}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man failed")
endif()
