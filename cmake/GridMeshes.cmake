# Writes the flat grid meshes the decal tests and benchmark place decals on, as OBJ text under
# OUTPUT_DIR (run with cmake -DOUTPUT_DIR=... -P GridMeshes.cmake):
#   meshes/test/grid.obj:  one part, 40 x 25 cells of 0.1 on y = 0 from (-2, -1.3) to (2, 1.2)
#                          (2,000 triangles);
#   meshes/test/parts.obj: two parts of 32 x 32 cells of 0.1 on y = 0, "left" around x = -2 and
#                          "right" around x = 2 (2,048 triangles each).
# Every cell is two triangles wound counter-clockwise seen from above.

# A length in tenths written as a decimal number ("-1.5" for -15).
function(tenths value out)
    set(sign "")
    if(value LESS 0)
        set(sign "-")
        math(EXPR value "-(${value})")
    endif()
    math(EXPR whole "${value} / 10")
    math(EXPR fraction "${value} % 10")
    set(${out} "${sign}${whole}.${fraction}" PARENT_SCOPE)
endfunction()

# Appends to `text` the object `name`: columns x rows cells whose first corner lies at (x0, z0)
# tenths; `first` is the OBJ number of its first vertex.
function(grid_object text name columns rows x0 z0 first)
    set(out "${${text}}o ${name}\nusemtl plain\n")
    foreach(row RANGE ${rows})
        math(EXPR z "${z0} + ${row}")
        tenths(${z} zText)
        foreach(column RANGE ${columns})
            math(EXPR x "${x0} + ${column}")
            tenths(${x} xText)
            string(APPEND out "v ${xText} 0 ${zText}\n")
        endforeach()
    endforeach()
    math(EXPR lastRow "${rows} - 1")
    math(EXPR lastColumn "${columns} - 1")
    math(EXPR stride "${columns} + 1")
    foreach(row RANGE ${lastRow})
        foreach(column RANGE ${lastColumn})
            math(EXPR a "${first} + ${row} * ${stride} + ${column}")
            math(EXPR b "${a} + ${stride}")
            math(EXPR c "${b} + 1")
            math(EXPR d "${a} + 1")
            string(APPEND out "f ${a} ${b} ${c}\nf ${a} ${c} ${d}\n")
        endforeach()
    endforeach()
    set(${text} "${out}" PARENT_SCOPE)
endfunction()

set(material "newmtl plain\nKd 0.6 0.6 0.6\n")
set(folder ${OUTPUT_DIR}/meshes/test)
file(MAKE_DIRECTORY ${folder})

set(grid "# 40 x 25 cells of 0.1 on y = 0 from (-2, -1.3) to (2, 1.2).\nmtllib grid.mtl\n")
grid_object(grid grid 40 25 -20 -13 1)
file(WRITE ${folder}/grid.obj "${grid}")
file(WRITE ${folder}/grid.mtl "${material}")

set(parts "# Two parts of 32 x 32 cells of 0.1 on y = 0, around x = -2 and x = 2.\nmtllib parts.mtl\n")
grid_object(parts left 32 32 -36 -16 1)
grid_object(parts right 32 32 4 -16 1090)
file(WRITE ${folder}/parts.obj "${parts}")
file(WRITE ${folder}/parts.mtl "${material}")
