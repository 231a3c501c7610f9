# A program's help collection: the pages under docs/help/<folder>, listed in
# <name>.qhp, compiled by qhelpgenerator into <name>.qch, and the collection
# <name>.qhc that registers it; both go beside the program, where it reads them.
# The search index the help view builds beside them is dropped on a rebuild.
function(toolkit_help_collection target folder name)
    set(_src ${CMAKE_SOURCE_DIR}/docs/help/${folder})
    set(_out ${CMAKE_CURRENT_BINARY_DIR})
    file(GLOB _pages CONFIGURE_DEPENDS ${_src}/*.htm ${_src}/*.css ${_src}/*.qhp)
    add_custom_command(OUTPUT ${_out}/${name}.qch
        COMMAND ${CMAKE_COMMAND} -E rm -f ${_out}/${name}.qch
        COMMAND Qt5::qhelpgenerator ${_src}/${name}.qhp -o ${_out}/${name}.qch
        DEPENDS ${_pages}
        COMMENT "Compiling the help pages of ${name}"
        VERBATIM)
    set(HELP_NAME ${name})
    configure_file(${CMAKE_SOURCE_DIR}/docs/help/collection.qhcp.in ${_out}/${name}.qhcp @ONLY)
    add_custom_command(OUTPUT ${_out}/${name}.qhc
        COMMAND ${CMAKE_COMMAND} -E rm -f ${_out}/${name}.qhc
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${_out}/.${name}
        COMMAND Qt5::qhelpgenerator ${_out}/${name}.qhcp -o ${_out}/${name}.qhc
        DEPENDS ${_out}/${name}.qch ${_out}/${name}.qhcp
        COMMENT "Building the help collection ${name}.qhc"
        VERBATIM)
    add_custom_target(${target}_help DEPENDS ${_out}/${name}.qhc)
    add_dependencies(${target} ${target}_help)
endfunction()
