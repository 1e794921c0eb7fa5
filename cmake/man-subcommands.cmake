# Writes OUTPUT, a help2man include file with a COMMANDS section: one subsection for
# each subcommand that the tool's own help lists (TOOL --help, its "Subcommands:"
# part), made from that subcommand's help text (TOOL SUBCOMMAND --help): the
# description, the usage line, and each positional and option as a tagged paragraph.
#   cmake -DTOOL=... -DOUTPUT=... -P man-subcommands.cmake
#
# The help is read line by line with string(FIND), not as a CMake list: the texts hold
# semicolons and brackets, which a list would split or join.

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "man-subcommands: ${text}")
endfunction()

# help_of(VAR ARGS...): VAR = what TOOL ARGS... --help prints.
function(help_of var)
  execute_process(COMMAND ${TOOL} ${ARGN} --help
    RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " args ${ARGN})
    fail("${TOOL} ${args} --help: exit ${rc}\n${err}")
  endif()
  set(${var} "${help}" PARENT_SCOPE)
endfunction()

# pop_line(TEXT_VAR LINE_VAR): LINE_VAR = the first line of TEXT_VAR, which loses it.
macro(pop_line text_var line_var)
  string(FIND "${${text_var}}" "\n" newline)
  if(newline EQUAL -1)
    set(${line_var} "${${text_var}}")
    set(${text_var} "")
  else()
    string(SUBSTRING "${${text_var}}" 0 ${newline} ${line_var})
    math(EXPR newline "${newline} + 1")
    string(SUBSTRING "${${text_var}}" ${newline} -1 ${text_var})
  endif()
endmacro()

# roff(VAR TEXT): TEXT as roff running text. A backslash is written \e; a line that
# starts with . or ' would be a request.
function(roff var text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# split_at(TEXT SEPARATOR HEAD_VAR TAIL_VAR): TEXT before the first SEPARATOR, and
# from it on (empty without one).
function(split_at text separator head_var tail_var)
  string(FIND "${text}" "${separator}" at)
  if(at EQUAL -1)
    set(${head_var} "${text}" PARENT_SCOPE)
    set(${tail_var} "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${text}" 0 ${at} head)
    string(SUBSTRING "${text}" ${at} -1 tail)
    set(${head_var} "${head}" PARENT_SCOPE)
    set(${tail_var} "${tail}" PARENT_SCOPE)
  endif()
endfunction()

# term(VAR TERM): an option's or positional's names in bold (-o,--output), the rest
# (value type, default, REQUIRED) as it is printed; dashes in names as minus signs.
function(term var text)
  split_at("${text}" " " names rest)
  string(REPLACE "-" "\\-" names "${names}")
  string(REPLACE "," "\\fR, \\fB" names "${names}")
  roff(rest "${rest}")
  set(${var} "\\fB${names}\\fR${rest}" PARENT_SCOPE)
endfunction()

help_of(main)
set(subcommands "")
set(in_list OFF)
while(NOT main STREQUAL "")
  pop_line(main line)
  if(line STREQUAL "Subcommands:")
    set(in_list ON)
  elseif(in_list AND line MATCHES "^  ([a-z][a-z0-9-]*)( |$)")
    list(APPEND subcommands ${CMAKE_MATCH_1})
  elseif(in_list AND NOT line MATCHES "^ ")
    set(in_list OFF)
  endif()
endwhile()
if(NOT subcommands)
  fail("${TOOL} --help lists no subcommands")
endif()

set(page "[COMMANDS]\n")
foreach(subcommand IN LISTS subcommands)
  help_of(help ${subcommand})
  string(APPEND page ".SS ${subcommand}\n")
  # Lines before "Usage:" are the description; "  TERM  TEXT" lines are items, and
  # more deeply indented lines go on with the item above; "Name:" lines head a part.
  set(in_description ON)
  while(NOT help STREQUAL "")
    pop_line(help line)
    if(line MATCHES "^Usage: ([^ ]+ ${subcommand})(.*)$")
      set(in_description OFF)
      string(REPLACE "-" "\\-" usage_name "${CMAKE_MATCH_1}")
      roff(usage_rest "${CMAKE_MATCH_2}")
      string(APPEND page ".PP\n\\fB${usage_name}\\fR${usage_rest}\n")
    elseif(in_description)
      if(NOT line STREQUAL "")
        roff(line "${line}")
        string(APPEND page "${line}\n")
      endif()
    elseif(line MATCHES "^   +(.*)$")
      roff(more "${CMAKE_MATCH_1}")
      string(APPEND page "${more}\n")
    elseif(line MATCHES "^  ([^ ].*)$")
      split_at("${CMAKE_MATCH_1}" "  " name text)
      term(name "${name}")
      string(STRIP "${text}" text)
      roff(text "${text}")
      string(APPEND page ".TP\n${name}\n")
      if(NOT text STREQUAL "")
        string(APPEND page "${text}\n")
      endif()
    elseif(line MATCHES "^([A-Z][A-Za-z ]*):$")
      string(APPEND page ".PP\n${CMAKE_MATCH_1}:\n")
    elseif(NOT line STREQUAL "")
      fail("${subcommand} --help: a line of no known form: ${line}")
    endif()
  endwhile()
  if(in_description)
    fail("${subcommand} --help has no usage line")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${page}")
