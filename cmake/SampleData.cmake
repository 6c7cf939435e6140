# Sample data: every folder of data/ but "loose" becomes a zip pack "<build>/base/<folder>.pak", rebuilt
# when one of its files changes. Names are lower case only: any other name fails the build.
# "loose" holds files the program reads loose from the base folder, never from a pack: each
# "<name>.path.txt" (a text point list) becomes the binary path file "<build>/base/<name>.path", and
# each "<name>.hmap.txt" (a terrain description) the height file "<build>/base/<name>.hmap".
find_program(TESSALY_ZIP zip REQUIRED)
set(data_source ${PROJECT_SOURCE_DIR}/data)
set(data_binary ${CMAKE_BINARY_DIR}/data)
set(TESSALY_BASE_DIR ${CMAKE_BINARY_DIR}/base CACHE INTERNAL "The program's base folder, holding the packs")

# Sounds written by soundtool into "<build>/data/generated/data/audio" and added to data.pak (nothing
# binary is kept in the source): name, seconds, rate, channels, sine frequency, extra options.
set(generated_data ${data_binary}/generated/data)
set(sound_samples
    "audio/characters/players/all/health.ogg|0.25|22050|1|600"
    "audio/characters/players/all/ultra_charge.ogg|0.25|22050|1|520"
    "audio/menus/button_click.ogg|0.25|22050|1|880"
    "audio/menus/button_over.ogg|0.25|22050|1|660"
    "audio/music/00_menus_run_low.ogg|3.0|44100|2|220"
    "audio/test/tone.wav|0.25|22050|1|440|--list"
    "audio/weapons/players/grenades/burn/pickup.ogg|0.2|22050|1|350"
    "audio/weapons/players/grenades/empty.ogg|0.1|22050|1|200"
    "audio/weapons/players/grenades/freeze/pickup.ogg|0.2|22050|1|400"
    "audio/weapons/players/grenades/standard/pickup.ogg|0.2|22050|1|300"
    "audio/weapons/players/grenades/stun/pickup.ogg|0.2|22050|1|450"
    "audio/weapons/players/rifle/change.ogg|0.2|22050|1|300"
    "audio/weapons/players/rifle/reload.ogg|0.5|22050|1|250"
    "audio/weapons/pulse_loop.ogg|0.25|22050|1|330")
set(generated_data_files)
foreach(sample ${sound_samples})
    string(REPLACE "|" ";" fields "${sample}")
    list(POP_FRONT fields name)
    set(output ${generated_data}/${name})
    get_filename_component(output_dir ${output} DIRECTORY)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
        COMMAND soundtool tone ${output} ${fields}
        DEPENDS soundtool
        COMMENT "Writing the sample sound ${name}"
        VERBATIM)
    list(APPEND generated_data_files ${output})
endforeach()

# Textures written by imagetool into the same folder and added to data.pak.
set(texture_samples textures/sample/checker.png textures/sample/checker.dds minimaps/character_selection.tga minimaps/test.tga minimaps/drop.tga minimaps/testlevel.tga
    minimaps/mission.tga minimaps/props.tga minimaps/survival.tga minimaps/yard.tga minimaps/orchard.tga
    minimaps/homestead.tga gui/sample/grid3.png gui/sample/bar.png gui/sample/sheet.png gui/flash/sample.png
    gui/flash/mainmenu.png gui/weapons/sample.png
    textures/terrain/grass.png textures/terrain/dirt.png textures/terrain/rock.png textures/terrain/sand.png
    textures/terrain/flat_n.png textures/terrain/road.png)
# With them, the game's GUI textures and the maps' pictures (the table in tools/imagetool); one of
# them stands for all.
list(APPEND texture_samples gui/ingame/pause_menu.png)
list(TRANSFORM texture_samples PREPEND ${generated_data}/)
add_custom_command(OUTPUT ${texture_samples}
    COMMAND imagetool textures ${generated_data}
    DEPENDS imagetool
    COMMENT "Writing the sample textures"
    VERBATIM)
list(APPEND generated_data_files ${texture_samples})

# The sample skinned model written by skintool into the same folder and added to data.pak; its
# descriptions are hand-written in data/data/models/sample/.
set(skin_samples walker.csf walker_body.cmf walker_head.cmf)
foreach(index RANGE 39)
    string(LENGTH "${index}" index_length)
    if(index_length EQUAL 1)
        set(index "0${index}")
    endif()
    list(APPEND skin_samples anim_${index}.caf)
endforeach()
list(TRANSFORM skin_samples PREPEND ${generated_data}/models/sample/)
add_custom_command(OUTPUT ${skin_samples}
    COMMAND skintool walker ${generated_data}/models/sample
    DEPENDS skintool
    COMMENT "Writing the sample skinned model"
    VERBATIM)
list(APPEND generated_data_files ${skin_samples})
# The sample hero's skeleton (the walker's with a grip bone), which shares the walker's other
# files, and a dense grid on the walker's skeleton (5,120 triangles) for the decal tests.
set(skin_extras ${generated_data}/models/sample/hero.csf ${generated_data}/models/sample/skin_grid.cmf)
add_custom_command(OUTPUT ${skin_extras}
    COMMAND skintool hero ${generated_data}/models/sample
    COMMAND skintool grid ${generated_data}/models/sample
    DEPENDS skintool
    COMMENT "Writing the sample hero's skeleton and the skinned grid"
    VERBATIM)
list(APPEND generated_data_files ${skin_extras})

# The flat grid meshes of the decal tests and benchmark, written as OBJ text into the same folder.
set(grid_meshes meshes/test/grid.obj meshes/test/grid.mtl meshes/test/parts.obj meshes/test/parts.mtl)
list(TRANSFORM grid_meshes PREPEND ${generated_data}/)
add_custom_command(OUTPUT ${grid_meshes}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT_DIR=${generated_data} -P ${PROJECT_SOURCE_DIR}/cmake/GridMeshes.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/GridMeshes.cmake
    COMMENT "Writing the grid meshes"
    VERBATIM)
list(APPEND generated_data_files ${grid_meshes})

# The sample font, DejaVu Sans from Debian's fonts-dejavu-core, copied into the same folder.
find_file(TESSALY_SAMPLE_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED NO_DEFAULT_PATH)
set(font_sample ${generated_data}/fonts/sample.ttf)
add_custom_command(OUTPUT ${font_sample}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_data}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy ${TESSALY_SAMPLE_FONT} ${font_sample}
    DEPENDS ${TESSALY_SAMPLE_FONT}
    COMMENT "Copying the sample font"
    VERBATIM)
list(APPEND generated_data_files ${font_sample})

# The five game fonts, copies of DejaVu faces from Debian's fonts-dejavu-core and fonts-dejavu-extra
# under the lower-case names the game screens ask for, with the packages' copyright file beside them.
set(game_fonts
    "creabbb_.ttf|DejaVuSans-Bold.ttf"
    "atwriter.ttf|DejaVuSerif.ttf"
    "lcd2n___.ttf|DejaVuSansMono.ttf"
    "cartoon_numbers.ttf|DejaVuSansCondensed-Bold.ttf"
    "courbd.ttf|DejaVuSansMono-Bold.ttf")
foreach(entry ${game_fonts})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 face)
    set(source_face /usr/share/fonts/truetype/dejavu/${face})
    if(NOT EXISTS ${source_face})
        message(FATAL_ERROR "Missing ${source_face}: install fonts-dejavu-core and fonts-dejavu-extra")
    endif()
    set(output ${generated_data}/fonts/${name})
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_data}/fonts
        COMMAND ${CMAKE_COMMAND} -E copy ${source_face} ${output}
        DEPENDS ${source_face}
        COMMENT "Copying the game font ${name}"
        VERBATIM)
    list(APPEND generated_data_files ${output})
endforeach()
set(font_copyright ${generated_data}/fonts/dejavu_copyright.txt)
add_custom_command(OUTPUT ${font_copyright}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_data}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-dejavu-core/copyright ${font_copyright}
    DEPENDS /usr/share/doc/fonts-dejavu-core/copyright
    COMMENT "Copying the fonts' copyright file"
    VERBATIM)
list(APPEND generated_data_files ${font_copyright})

file(GLOB pack_folders LIST_DIRECTORIES true RELATIVE ${data_source} CONFIGURE_DEPENDS
     ${data_source}/*)
set(packs)
foreach(folder ${pack_folders})
    if(NOT IS_DIRECTORY ${data_source}/${folder} OR folder STREQUAL "loose")
        continue()
    endif()
    set(source ${data_source}/${folder})
    file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE ${source} CONFIGURE_DEPENDS ${source}/*)
    foreach(name ${folder} ${files})
        if(NOT name MATCHES "^[a-z0-9_./-]+$")
            message(FATAL_ERROR "Sample data names are lower case only: data/${folder}/${name}")
        endif()
    endforeach()
    list(TRANSFORM files PREPEND ${source}/)
    # The list of the pack's files: a file added or removed changes it and rebuilds the pack.
    set(manifest ${data_binary}/${folder}.files)
    file(CONFIGURE OUTPUT ${manifest} CONTENT "${files}")
    set(pack ${TESSALY_BASE_DIR}/${folder}.pak)
    set(generated_files)
    set(add_generated)
    if(folder STREQUAL "data")
        set(generated_files ${generated_data_files})
        set(add_generated COMMAND ${CMAKE_COMMAND} -E chdir ${generated_data} ${TESSALY_ZIP} -q -r -X -D ${pack}.tmp .)
    endif()
    add_custom_command(OUTPUT ${pack}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSALY_BASE_DIR}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${pack}.tmp
        COMMAND ${TESSALY_ZIP} -q -r -X -D ${pack}.tmp .
        ${add_generated}
        COMMAND ${CMAKE_COMMAND} -E rename ${pack}.tmp ${pack}
        WORKING_DIRECTORY ${source}
        DEPENDS ${files} ${manifest} ${generated_files}
        COMMENT "Packing data/${folder} into base/${folder}.pak"
        VERBATIM)
    list(APPEND packs ${pack})
endforeach()

# Each data/loose/<name>.<kind>.txt becomes <build>/base/<name><suffix>, written by `tool`.
function(tessaly_loose_files kind suffix tool out_var)
    set(outputs)
    file(GLOB_RECURSE sources RELATIVE ${data_source}/loose CONFIGURE_DEPENDS
         ${data_source}/loose/*.${kind}.txt)
    foreach(name ${sources})
        if(NOT name MATCHES "^[a-z0-9_./-]+$")
            message(FATAL_ERROR "Sample data names are lower case only: data/loose/${name}")
        endif()
        string(REGEX REPLACE "\\.${kind}\\.txt$" "${suffix}" target_name ${name})
        set(output ${TESSALY_BASE_DIR}/${target_name})
        get_filename_component(output_dir ${output} DIRECTORY)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
            COMMAND ${tool} ${data_source}/loose/${name} ${output}
            DEPENDS ${tool} ${data_source}/loose/${name}
            COMMENT "Writing base/${target_name}"
            VERBATIM)
        list(APPEND outputs ${output})
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
tessaly_loose_files(path .path pathtool path_files)
tessaly_loose_files(hmap .hmap hmaptool height_files)
# A "<name>.navmap.txt" (a text description of blocked cells) is the navigation grid "<name>.bin"
# (262144 bytes).
tessaly_loose_files(navmap .bin navtool navmap_files)
# A "<name>.sprite.txt" (a readable sprite description, see tools/spritetool/SpriteDescription.h)
# is the sprite file "<name>.ttr2".
tessaly_loose_files(sprite .ttr2 spritetool sprite_files)
# The intro video, written by videotool as a loose file (the player reads it straight from the disc).
set(intro_video ${TESSALY_BASE_DIR}/gui/videos/intro.avi)
add_custom_command(OUTPUT ${intro_video}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSALY_BASE_DIR}/gui/videos
    COMMAND videotool intro ${intro_video}
    DEPENDS videotool
    COMMENT "Writing base/gui/videos/intro.avi"
    VERBATIM)
set(loose_files ${path_files} ${height_files} ${navmap_files} ${sprite_files} ${intro_video})
add_custom_target(tessaly_data ALL DEPENDS ${packs} ${loose_files})
