# Writes the list of the leaderboards the game's data names (each LeaderboardResource's DBName in
# SOURCE) to OUTPUT, one a line: the boards the online service keeps for the game.
#   cmake -DSOURCE=achievements.xml -DOUTPUT=game-boards.txt -P GameBoards.cmake
file(STRINGS ${SOURCE} lines REGEX "Name=\"DBName\"")
set(text "# The leaderboards the game's data names; the online service makes each on first use.\n")
foreach(line ${lines})
    if(line MATCHES "Val=\"([^\"]+)\"")
        string(APPEND text "${CMAKE_MATCH_1}\n")
    endif()
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
