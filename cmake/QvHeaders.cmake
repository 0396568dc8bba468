# Each library's include root holds only its own headers, so a target sees the headers of
# the libraries it links and no others; an include across the layers fails to compile.
#
# qv_headers(<target> [DIR <folder>] [PRIVATE <name>...])
#   Publishes the *.h of <folder> (default: the current source folder) under
#   ${CMAKE_BINARY_DIR}/include/<target>/<folder relative to the source root>/, as small
#   forwarding headers, so includes keep their full path ("platform/ui/Forms.h") while
#   the files stay where they are. Headers named after PRIVATE are seen by <target> only.
function(qv_headers target)
    cmake_parse_arguments(H "" "DIR" "PRIVATE" ${ARGN})
    if(NOT H_DIR)
        set(H_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${H_DIR})
    set(public_root ${CMAKE_BINARY_DIR}/include/${target})
    set(private_root ${CMAKE_BINARY_DIR}/include-private/${target})
    file(GLOB headers CONFIGURE_DEPENDS ${H_DIR}/*.h)
    set(written)
    foreach(header ${headers})
        get_filename_component(name ${header} NAME)
        if(name IN_LIST H_PRIVATE)
            set(out ${private_root}/${rel}/${name})
        else()
            set(out ${public_root}/${rel}/${name})
        endif()
        # Written only when it changes, so a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${out} CONTENT "#include \"${header}\"\n")
        list(APPEND written ${out})
    endforeach()
    # A header that moved or went away must not stay includable under its old name.
    file(GLOB stale ${public_root}/${rel}/*.h ${private_root}/${rel}/*.h)
    foreach(out ${stale})
        if(NOT out IN_LIST written)
            file(REMOVE ${out})
        endif()
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${public_root})
    else()
        target_include_directories(${target} PUBLIC ${public_root})
        if(H_PRIVATE)
            target_include_directories(${target} PRIVATE ${private_root})
        endif()
    endif()
endfunction()
