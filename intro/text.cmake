# The faces the production's text finds by default: links in the build tree to free Debian
# faces (fonts-liberation, fonts-dejavu-core; scripts/setup installs both), made when the
# project is configured, so no font file is committed. At run time the settings QUIL_FONTS_DIR
# (searched first for "arial.ttf") and QUIL_DIN_DIR (the folder before "dat/din.ttf") override
# these folders.
set(QUIL_DEFAULT_FACE "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
    CACHE FILEPATH "the face the production finds as arial.ttf")
set(QUIL_PREFERRED_FACE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    CACHE FILEPATH "the face the production finds as dat/din.ttf")
set(QUIL_FONTS_BUILD_DIR ${PROJECT_BINARY_DIR}/fonts)
file(MAKE_DIRECTORY ${QUIL_FONTS_BUILD_DIR}/dat)
foreach(entry "arial.ttf|${QUIL_DEFAULT_FACE}" "dat/din.ttf|${QUIL_PREFERRED_FACE}")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 face)
    if(EXISTS ${face})
        file(CREATE_LINK ${face} ${QUIL_FONTS_BUILD_DIR}/${name} SYMBOLIC COPY_ON_ERROR)
    else()
        message(WARNING "no face ${face}: the production's text will miss ${name}")
    endif()
endforeach()
set_property(SOURCE ${PROJECT_SOURCE_DIR}/intro/text.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    "QUIL_DEFAULT_FONTS_DIR=\"${QUIL_FONTS_BUILD_DIR}/\""
    "QUIL_DEFAULT_DIN_DIR=\"${QUIL_FONTS_BUILD_DIR}/\"")
