# A shared library that a Windows program loads by name exports its functions
# by their plain names, from a module-definition file, and has no "lib" prefix.
function(sfp_export_by_definition_file target def_file)
    if(NOT WIN32)
        return()
    endif()
    target_sources(${target} PRIVATE ${def_file})
    set_target_properties(${target} PROPERTIES PREFIX "")
    if(MINGW)
        # The .def names the functions undecorated; let the linker find their
        # __stdcall symbols without a warning for each.
        target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
    endif()
endfunction()
