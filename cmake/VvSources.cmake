# Collects the sources of one folder under Velto_Vavoziri/.
#
# A file belongs to vavoziri_ui when its name ends in View, Window, Dialog, Widget or Pane, or when
# it lies in a folder named "ui" or in platform/render; every other file belongs to vavoziri_core.
# Resource files are listed in a folder's resources.txt (paths relative to resources/).
function(vv_sources_from dir)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.h ${dir}/ui/*.cpp ${dir}/ui/*.h)
    foreach(src IN LISTS sources)
        get_filename_component(stem ${src} NAME_WE)
        if(src MATCHES "/ui/" OR src MATCHES "/platform/render/"
           OR stem MATCHES "(View|Window|Dialog|Widget|Pane)$")
            target_sources(vavoziri_ui PRIVATE ${src})
        else()
            target_sources(vavoziri_core PRIVATE ${src})
        endif()
    endforeach()
    if(EXISTS ${dir}/extra.cmake)
        include(${dir}/extra.cmake)
    endif()
endfunction()

# Resource files listed by every folder's resources.txt and the root resources/list.txt.
file(GLOB_RECURSE VV_RESOURCE_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/resources
    ${CMAKE_SOURCE_DIR}/resources/*)
list(FILTER VV_RESOURCE_FILES EXCLUDE REGEX "(^|/)README\\.md$|\\.usdz$")
list(TRANSFORM VV_RESOURCE_FILES PREPEND ${CMAKE_SOURCE_DIR}/resources/)
