# Games compiled from source with the freshly built game builder, so that no binary game file
# is checked in.
#
#   lumo_add_game(TARGET source... [OUTPUT file.gam] [INCLUDE dir...] [OPTIONS mkgame-option...])
#
# makes a target that writes LUMO_GAMES_DIR/file.gam (TARGET.gam by default) from the sources,
# rebuilt when mkgame or any source it read changes (the builder writes the list of sources it
# read, includes too, as a dependency file). Games get a fixed timestamp, so that a rebuild
# gives the same bytes. Every game is part of `lumo_games`, which the test executables depend
# on; a test finds its games under the LUMO_GAMES_DIR compile definition.
set(LUMO_GAMES_DIR ${CMAKE_BINARY_DIR}/games CACHE INTERNAL "where the games built from source go")
set(LUMO_GAME_STAMP "Mon Jan  1 00:00:00 2024" CACHE INTERNAL "timestamp of games built from source")

if(NOT TARGET lumo_games)
  add_custom_target(lumo_games)
endif()

function(lumo_add_game target)
  cmake_parse_arguments(PARSE_ARGV 1 G "" "OUTPUT" "INCLUDE;OPTIONS")
  if(NOT G_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lumo_add_game(${target}): no sources")
  endif()
  if(NOT G_OUTPUT)
    set(G_OUTPUT ${target}.gam)
  endif()
  set(out ${LUMO_GAMES_DIR}/${G_OUTPUT})
  set(sources)
  foreach(src ${G_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${abs})
  endforeach()
  set(includes)
  foreach(dir ${G_INCLUDE})
    get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND includes -I ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMO_GAMES_DIR}
    COMMAND mkgame --timestamp ${LUMO_GAME_STAMP} --depfile ${out}.d ${includes} ${G_OPTIONS}
            -o ${out} ${sources}
    DEPENDS mkgame ${sources}
    DEPFILE ${out}.d
    COMMENT "Building game ${G_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${out})
  add_dependencies(lumo_games ${target})
endfunction()

# The tests' fixture games: every tests/fixtures/games/*.lum becomes NAME.gam.
file(GLOB LUMO_FIXTURE_GAMES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/games/*.lum)
foreach(src ${LUMO_FIXTURE_GAMES})
  get_filename_component(name ${src} NAME_WE)
  lumo_add_game(fixture_game_${name} ${src} OUTPUT ${name}.gam)
endforeach()

if(TARGET lumotestsupport)
  target_compile_definitions(lumotestsupport PUBLIC LUMO_GAMES_DIR="${LUMO_GAMES_DIR}")
  add_dependencies(lumotestsupport lumo_games)
endif()
