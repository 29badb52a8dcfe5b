# Writes the desktop entry at install time. In:
#   TAVOLIX_DESKTOP_TEMPLATE  the entry with @TAVOLIX_DESKTOP_EXEC@ for its Exec key
#   TAVOLIX_DESKTOP_PROGRAM   full path of the program to start
#   TAVOLIX_DESKTOP_OUTPUT    the file to write

# The Exec key takes the path as one argument: quoted, with " ` $ \ escaped, when it holds more
# than plain path characters; then, as the value of a key, \ doubled and % as %%.
set(exec "${TAVOLIX_DESKTOP_PROGRAM}")
if(exec MATCHES "[\n\r\t]")
  message(FATAL_ERROR "A desktop entry cannot start a program at: ${exec}")
endif()
if(NOT exec MATCHES "^[A-Za-z0-9/._+,:@=-]+$")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
string(REPLACE "%" "%%" TAVOLIX_DESKTOP_EXEC "${exec}")
configure_file("${TAVOLIX_DESKTOP_TEMPLATE}" "${TAVOLIX_DESKTOP_OUTPUT}" @ONLY)
