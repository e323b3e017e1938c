# tavlera_addin(target exports_map): makes a shared library an Excel add-in
# built on the kit. Nothing inside the library refers to the kit's lifecycle
# exports (xlAuto..., xlwGenDoc), so the linker is told to keep them. On Linux
# the exports map keeps every symbol but Excel's entry points local; a Windows
# DLL exports exactly what the sources mark for export, under plain names
# (Excel looks them up so, while 32-bit __stdcall names carry "@bytes").
set(TAVLERA_KIT_EXPORTS xlAutoOpen xlAutoClose xlAutoRemove xlwGenDoc)

function(tavlera_addin target exports_map)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE ${TAVLERA_WARNINGS})
  target_link_libraries(${target} PRIVATE tavlera_xlkit)
  if(WIN32)
    set_target_properties(${target} PROPERTIES SUFFIX ".xll")
    foreach(symbol ${TAVLERA_KIT_EXPORTS})
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(symbol "_${symbol}@0")  # __stdcall, no arguments
      endif()
      target_link_options(${target} PRIVATE "LINKER:--undefined=${symbol}")
    endforeach()
    target_link_options(${target} PRIVATE "LINKER:--kill-at" "LINKER:--no-undefined")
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
