# Writes OUTPUT, a help2man include file with a COMMANDS section: each subcommand's
# own help text (TOOL SUBCOMMAND --help), kept as printed.
#   cmake -DTOOL=... -DSUBCOMMANDS="inspect;build;bench" -DOUTPUT=... -P man-subcommands.cmake
set(page "[COMMANDS]\n")
foreach(subcommand IN LISTS SUBCOMMANDS)
  execute_process(COMMAND ${TOOL} ${subcommand} --help
    RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${subcommand} --help: exit ${rc}\n${err}")
  endif()
  # roff: a backslash is written \e; a line starting with . or ' would be a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND page ".SS ${subcommand}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${page}")
