# vv_library(<target> SOURCES <files...> [PRIVATE_HEADERS <headers...>]
#            [USES [PUBLIC <folder libraries...>] [PRIVATE <folder libraries...>]]
#            [LINKS [PUBLIC <other libraries...>] [PRIVATE <other libraries...>]])
#
# The library of one source folder, made from the files its CMakeLists.txt lists. USES names the
# folder libraries whose headers its files include, LINKS the outside libraries it uses: PUBLIC
# those whose types its own headers show (they reach whoever uses this library as well), PRIVATE
# (the default) those only its sources need. PRIVATE_HEADERS are headers for the folder's own
# files only (implementation details, or headers that bring an outside library's declarations).
#
# Each library publishes an include root of its own, holding only its folder (a link into the
# sources under <build>/include/<target>/), so a target sees the headers of exactly the folders it
# uses: an include that runs upward, or sideways to an undeclared folder, does not compile. What
# the compiler cannot see, the layering test does (tests/layering): an edge that only a PUBLIC
# dependency's own dependencies make visible, an include of another folder's private header, or
# one that reaches out of the include roots with "../". It reads the lists recorded here.
# A folder of headers alone becomes an INTERFACE library.
set(VV_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/Velto_Vavoziri)
set_property(GLOBAL PROPERTY VV_LAYERS "")

# Splits a USES or LINKS list into its PUBLIC and PRIVATE parts (PRIVATE when neither is said).
function(vv_split_scopes items public_out private_out)
    set(scope PRIVATE)
    set(public "")
    set(private "")
    foreach(item IN LISTS items)
        if(item STREQUAL "PUBLIC" OR item STREQUAL "PRIVATE")
            set(scope ${item})
        elseif(scope STREQUAL "PUBLIC")
            list(APPEND public ${item})
        else()
            list(APPEND private ${item})
        endif()
    endforeach()
    set(${public_out} "${public}" PARENT_SCOPE)
    set(${private_out} "${private}" PARENT_SCOPE)
endfunction()

# Records a target's folder, files and the folder libraries it may include, for the layering test.
# Executables in the source tree record theirs too (vv_record_layer(<target> <folder> SOURCES ...
# USES ...)).
function(vv_record_layer target folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;PRIVATE_HEADERS;USES")
    set(files "")
    foreach(file IN LISTS arg_SOURCES)
        if(folder STREQUAL ".")
            list(APPEND files ${file})
        else()
            list(APPEND files ${folder}/${file})
        endif()
    endforeach()
    set(private "")
    foreach(file IN LISTS arg_PRIVATE_HEADERS)
        list(APPEND private ${folder}/${file})
    endforeach()
    list(JOIN files " " files)
    list(JOIN private " " private)
    list(JOIN arg_USES " " uses)
    set_property(GLOBAL APPEND_STRING PROPERTY VV_LAYERS
        "target ${target}\nuses ${uses}\nfiles ${files}\nprivate ${private}\n")
endfunction()

function(vv_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PRIVATE_HEADERS;USES;LINKS")
    file(RELATIVE_PATH folder ${VV_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)

    vv_split_scopes("${arg_USES}" public_uses private_uses)
    vv_split_scopes("${arg_LINKS}" public_links private_links)
    set(sources ${arg_SOURCES} ${arg_PRIVATE_HEADERS})
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.(c|cpp)$")
    if(compiled)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${root})
        target_link_libraries(${target} PUBLIC ${public_uses} ${public_links}
            PRIVATE ${private_uses} ${private_links})
        target_compile_options(${target} PRIVATE ${VV_WARNINGS})
    else()
        # Headers alone: whoever includes them compiles what they need.
        add_library(${target} INTERFACE ${sources})
        target_include_directories(${target} INTERFACE ${root})
        target_link_libraries(${target} INTERFACE ${public_uses} ${private_uses} ${public_links}
            ${private_links})
    endif()
    vv_record_layer(${target} ${folder} SOURCES ${arg_SOURCES}
        PRIVATE_HEADERS ${arg_PRIVATE_HEADERS} USES ${public_uses} ${private_uses})
endfunction()
