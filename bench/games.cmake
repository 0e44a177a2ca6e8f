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
