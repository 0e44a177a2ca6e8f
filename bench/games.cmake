# The programs that bench/run_vm_vs_lua.sh times against the same programs in Lua: every
# bench/lum/*.lum becomes bench_NAME.gam in the build's games directory, built from source by
# the freshly built game builder. `lumo_bench_games` builds them all.
if(NOT COMMAND lumo_add_game)
  include(${CMAKE_SOURCE_DIR}/tests/games.cmake)
endif()

add_custom_target(lumo_bench_games)
file(GLOB LUMO_BENCH_GAMES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lum/*.lum)
foreach(src ${LUMO_BENCH_GAMES})
  get_filename_component(name ${src} NAME_WE)
  lumo_add_game(bench_game_${name} ${src} OUTPUT bench_${name}.gam)
  add_dependencies(lumo_bench_games bench_game_${name})
endforeach()

# The store forms (bench/store_forms): for the row on line N of its rows, bench_store_N.gam,
# its statement put into bench/store.lum.in. Semicolons in the file are not list separators
# here, so they are set aside while the text is split into lines.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/store_forms LUMO_STORE_FORMS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/store_forms ${CMAKE_CURRENT_SOURCE_DIR}/store.lum.in)
string(REPLACE ";" "<semicolon>" LUMO_STORE_FORMS "${LUMO_STORE_FORMS}")
string(REPLACE "\n" ";" LUMO_STORE_FORMS "${LUMO_STORE_FORMS}")
set(row 0)
foreach(line IN LISTS LUMO_STORE_FORMS)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  math(EXPR row "${row} + 1")
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 ROW)
  list(GET fields 1 STATEMENT)
  string(REPLACE "<semicolon>" ";" STATEMENT "${STATEMENT}")
  set(src ${CMAKE_CURRENT_BINARY_DIR}/store_${row}.lum)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/store.lum.in ${src} @ONLY)
  lumo_add_game(bench_game_store_${row} ${src} OUTPUT bench_store_${row}.gam)
  add_dependencies(lumo_bench_games bench_game_store_${row})
endforeach()
