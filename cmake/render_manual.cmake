# Renders the manual page as plain text for the Windows zip, which has no
# man: groff when the build machine has it, with its bold, underline and
# colour left out (they are terminal escapes), else the page's source as it
# is. Line ends are CR LF, as Windows text files have them.
#   cmake -DMANUAL=doc/rix.1 -DOUTPUT=rix.txt -P render_manual.cmake
find_program(RIX_GROFF groff)
if(RIX_GROFF)
  execute_process(COMMAND ${RIX_GROFF} -man -Tutf8 -P-c -P-b -P-u ${MANUAL}
                  OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "groff could not render ${MANUAL}")
  endif()
else()
  file(READ ${MANUAL} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
