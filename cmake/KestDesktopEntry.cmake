# Run at install time (install(CODE) in KestInstall.cmake): the links in bin/ and the desktop
# entry of one installation layout. Expects
#   KEST_PROGRAM_FOLDER   the program folder, absolute (without DESTDIR)
#   KEST_BIN_FOLDER       where the links go, absolute (without DESTDIR)
#   KEST_APPLICATIONS     the folder of the desktop entry, absolute (without DESTDIR)
#   KEST_LINKS            pairs "link-name=program-file-name"
#   KEST_DESKTOP_TEMPLATE the entry's template (resources/kest-update-utility.desktop.in)
#   KEST_WINDOW_PROGRAM   the window program's file name; empty: no window program, no entry
# A program folder inside the prefix is linked relatively, so that the tree works wherever it
# is unpacked; one outside it (/opt) absolutely, as links across top-level folders should be.

set(destdir "$ENV{DESTDIR}")

string(FIND "${KEST_PROGRAM_FOLDER}/" "${CMAKE_INSTALL_PREFIX}/" inside)
foreach(pair IN LISTS KEST_LINKS)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  if(inside EQUAL 0)
    file(RELATIVE_PATH target "${KEST_BIN_FOLDER}" "${KEST_PROGRAM_FOLDER}/${file}")
  else()
    set(target "${KEST_PROGRAM_FOLDER}/${file}")
  endif()
  set(link "${destdir}${KEST_BIN_FOLDER}/${name}")
  message(STATUS "Installing: ${link} -> ${target}")
  file(MAKE_DIRECTORY "${destdir}${KEST_BIN_FOLDER}")
  file(REMOVE "${link}")
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
endforeach()

if(KEST_WINDOW_PROGRAM)
  # The program's path as one argument of the Exec key, as the program itself quotes it
  # (app/ui/desktop_registration.cpp): '"', '`', '$' and '\' take a backslash inside the
  # quotes; then the string rules double every backslash, and '%' is doubled.
  set(path "${KEST_PROGRAM_FOLDER}/${KEST_WINDOW_PROGRAM}")
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(REPLACE "`" "\\`" path "${path}")
  string(REPLACE "$" "\\$" path "${path}")
  set(exec "\"${path}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\n" "\\n" exec "${exec}")
  string(REPLACE "\t" "\\t" exec "${exec}")
  string(REPLACE "\r" "\\r" exec "${exec}")
  string(REPLACE "%" "%%" exec "${exec}")

  file(READ "${KEST_DESKTOP_TEMPLATE}" entry)
  string(REPLACE "@EXEC@" "${exec}" entry "${entry}")
  set(entry_path "${destdir}${KEST_APPLICATIONS}/kest-update-utility.desktop")
  message(STATUS "Installing: ${entry_path}")
  file(WRITE "${entry_path}" "${entry}")
  file(CHMOD "${entry_path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
