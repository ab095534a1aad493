# Runs at install time (cmake --install, CPack): Markdown to roff with pandoc,
# compressed as Debian ships manual pages.
find_program(BRISVEN_PANDOC pandoc)
if(NOT BRISVEN_PANDOC)
  message(FATAL_ERROR "pandoc is needed to install the manual page: run scripts/install-deps")
endif()
file(MAKE_DIRECTORY "${BRISVEN_MAN_WORKDIR}")
set(roff "${BRISVEN_MAN_WORKDIR}/brisven-engine.1")
execute_process(
  COMMAND "${BRISVEN_PANDOC}" --standalone --from markdown-smart --to man
          --lua-filter "${CMAKE_CURRENT_LIST_DIR}/man-tables.lua"
          --output "${roff}" "${BRISVEN_MAN_SOURCE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pandoc could not convert ${BRISVEN_MAN_SOURCE}")
endif()
execute_process(COMMAND gzip -9nf "${roff}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${roff}")
endif()
file(INSTALL DESTINATION "${BRISVEN_MAN_DESTINATION}" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${roff}.gz")
