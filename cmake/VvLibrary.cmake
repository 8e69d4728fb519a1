# vv_library(<target> SOURCES <files...> [USES <folder libraries...>] [LINKS <other libraries...>])
#
# The library of one source folder, made from the files its CMakeLists.txt lists. USES names the
# folder libraries whose headers it includes; they reach whoever uses this one as well. LINKS names
# outside libraries.
#
# Each library publishes an include root of its own, holding only its folder (a link into the
# sources under <build>/include/<target>/), so a target sees the headers of exactly the folders it
# uses: an include that runs upward, or sideways to an undeclared folder, does not compile.
# A folder of headers alone becomes an INTERFACE library.
set(VV_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/Velto_Vavoziri)

function(vv_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES;LINKS")
    file(RELATIVE_PATH folder ${VV_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)

    set(compiled ${arg_SOURCES})
    list(FILTER compiled INCLUDE REGEX "\\.(c|cpp)$")
    if(compiled)
        add_library(${target} STATIC ${arg_SOURCES})
        target_include_directories(${target} PUBLIC ${root})
        target_link_libraries(${target} PUBLIC ${arg_USES} ${arg_LINKS})
        target_compile_options(${target} PRIVATE ${VV_WARNINGS})
    else()
        add_library(${target} INTERFACE ${arg_SOURCES})
        target_include_directories(${target} INTERFACE ${root})
        target_link_libraries(${target} INTERFACE ${arg_USES} ${arg_LINKS})
    endif()
endfunction()
