# tavlera_addin(target exports_map): makes a shared library an Excel add-in
# built on the kit. Nothing inside the library refers to the kit's lifecycle
# exports (xlAuto..., xlwGenDoc), so the linker is told to keep them; the
# exports map keeps every symbol but Excel's entry points local.
set(TAVLERA_KIT_EXPORTS xlAutoOpen xlAutoClose xlAutoRemove xlwGenDoc)

function(tavlera_addin target exports_map)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE ${TAVLERA_WARNINGS})
  target_link_libraries(${target} PRIVATE tavlera_xlkit)
  if(WIN32)
    # A Windows build names the exports in a module-definition file instead.
    set_target_properties(${target} PROPERTIES SUFFIX ".xll")
  elseif(NOT APPLE)
    foreach(symbol ${TAVLERA_KIT_EXPORTS})
      target_link_options(${target} PRIVATE "LINKER:--undefined=${symbol}")
    endforeach()
    target_link_options(${target} PRIVATE "LINKER:--version-script=${exports_map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports_map})
    if(NOT TAVLERA_SANITIZE)
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
endfunction()
