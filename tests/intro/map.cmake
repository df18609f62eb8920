# The committed map image is the one scripts/make-map writes from its text picture.
find_program(QUIL_PYTHON3 python3)
if(QUIL_PYTHON3)
    add_test(NAME intro_map_png_is_generated
        COMMAND ${QUIL_PYTHON3} scripts/make-map --check data/map2.txt data/map2.png
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endif()
