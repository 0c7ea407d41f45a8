# Writes the Debian changelog of the package from NEWS.md, at build time:
#
#   cmake -DNEWS=NEWS.md -DVERSION=1.0.0 -DMAINTAINER_FILE=FILE -DOUTPUT=FILE
#         -P news_to_changelog.cmake
#
# NEWS.md has a title and an introduction, then one section for each version,
# newest first: "## Unreleased" for the work since the last release (left out
# here: it has no version and no date yet), then "## VERSION (YYYY-MM-DD)"
# sections that hold only items "- text", each continued on lines indented by
# two spaces. The newest released version must be the project's, so that a
# release cannot leave NEWS.md behind, and the dates must fall from one
# version to the one before it. Every released version becomes one entry,
# signed by the maintainer named in MAINTAINER_FILE (RIX_MAINTAINER), its
# items wrapped to 78 columns (the text as it is, backticks included: they
# set off the commands as well in plain text).
#
# Lines and words are taken apart with string(FIND), never as CMake lists,
# which would split the text at ';' and join pieces across a '['.

foreach(input NEWS VERSION MAINTAINER_FILE OUTPUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "news_to_changelog.cmake needs -D${input}=...")
  endif()
endforeach()
file(READ "${MAINTAINER_FILE}" maintainer)
string(STRIP "${maintainer}" maintainer)
file(READ "${NEWS}" text)
if(NOT text MATCHES "\n$")
  string(APPEND text "\n")
endif()

set(WIDTH 78)
set(MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(DAYS Sun Mon Tue Wed Thu Fri Sat)
# Days to add for each month in Sakamoto's day-of-the-week formula.
set(MONTH_OFFSETS 0 3 2 5 0 3 5 1 4 6 2 4)

function(fail line message)
  message(FATAL_ERROR "${NEWS}:${line}: ${message}")
endfunction()

# The RFC 5322 date of a day, at midnight UTC.
function(debian_date year month day out)
  math(EXPR y "${year}")
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR m "${month} - 1")
  list(GET MONTH_OFFSETS ${m} offset)
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET DAYS ${weekday} weekday_name)
  list(GET MONTHS ${m} month_name)
  set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# One item as "  * " and its words, wrapped to WIDTH columns.
function(wrap_item item out)
  string(STRIP "${item}" item)
  set(result "")
  set(line "  *")
  while(NOT item STREQUAL "")
    string(FIND "${item}" " " end)
    if(end EQUAL -1)
      set(word "${item}")
      set(item "")
    else()
      string(SUBSTRING "${item}" 0 ${end} word)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${item}" ${end} -1 item)
    endif()
    if(word STREQUAL "")
      continue()
    endif()
    string(LENGTH "${line} ${word}" length)
    if(length GREATER WIDTH AND NOT line MATCHES "^ *\\*?$")
      string(APPEND result "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endwhile()
  set(${out} "${result}${line}\n" PARENT_SCOPE)
endfunction()

set(changelog "")
set(section "")         # "", "unreleased" or "released"
set(entry_version "")
set(entry_date "")
set(entry_items "")     # the wrapped items of the released section being read
set(item "")            # the text of the item being read
set(item_open FALSE)
set(previous_day "")
set(newest "")
set(number 0)

macro(close_item)
  if(item_open AND section STREQUAL "released")
    wrap_item("${item}" wrapped)
    string(APPEND entry_items "${wrapped}")
  endif()
  set(item "")
  set(item_open FALSE)
endmacro()

macro(close_section)
  close_item()
  if(section STREQUAL "released")
    if(entry_items STREQUAL "")
      fail(${heading_line} "the section of ${entry_version} has no item")
    endif()
    string(APPEND changelog "rix (${entry_version}) unstable; urgency=medium\n\n"
                            "${entry_items}\n -- ${maintainer}  ${entry_date}\n\n")
  endif()
  set(entry_items "")
endmacro()

while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" end)
  string(SUBSTRING "${text}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" ${end} -1 text)
  math(EXPR number "${number} + 1")
  string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")

  if(line MATCHES "^## ")
    close_section()
    set(heading_line ${number})
    if(line STREQUAL "## Unreleased")
      if(NOT section STREQUAL "")
        fail(${number} "Unreleased must be the first section")
      endif()
      set(section "unreleased")
    elseif(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(entry_version "${CMAKE_MATCH_1}")
      set(year "${CMAKE_MATCH_2}")
      set(month "${CMAKE_MATCH_3}")
      set(day "${CMAKE_MATCH_4}")
      string(REGEX REPLACE "^0" "" month_number "${month}")
      if(month_number LESS 1 OR month_number GREATER 12 OR day LESS 1 OR day GREATER 31)
        fail(${number} "${year}-${month}-${day} is not a date")
      endif()
      if(NOT previous_day STREQUAL "" AND NOT "${year}${month}${day}" LESS previous_day)
        fail(${number} "${entry_version} is not older than the version above it")
      endif()
      set(previous_day "${year}${month}${day}")
      if(newest STREQUAL "")
        set(newest "${entry_version}")
      endif()
      debian_date(${year} ${month_number} ${day} entry_date)
      set(section "released")
    else()
      fail(${number} "a section heading is \"## Unreleased\" or \"## VERSION (YYYY-MM-DD)\"")
    endif()
  elseif(section STREQUAL "")
    # The title and the introduction.
  elseif(line STREQUAL "")
    close_item()
  elseif(line MATCHES "^- ")
    close_item()
    string(SUBSTRING "${line}" 2 -1 item)
    set(item_open TRUE)
  elseif(line MATCHES "^  " AND item_open)
    string(APPEND item " ${line}")
  else()
    fail(${number} "a section holds only items \"- text\", continued on lines indented by two spaces")
  endif()
endwhile()
close_section()

if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${NEWS}: the newest released version is \"${newest}\", but the project "
                      "is ${VERSION}: give ${VERSION} its section")
endif()
# The last entry ends with one newline, not two.
string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}")
file(WRITE "${OUTPUT}" "${changelog}")
