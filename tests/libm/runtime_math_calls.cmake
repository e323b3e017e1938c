# Fails when an object of the add-in's own libraries calls a transcendental
# function of the runtime's mathematical library, whose last bits differ
# between platforms and processors; those values come from libm/ instead.
#     cmake -DNM=nm -DLIBRARIES="a.a;b.a" -P runtime_math_calls.cmake
#
# Two calls remain, and neither result reaches a cell: LAPACK's dlabad
# compares log10 of the largest number with 2000, and iparmq's logf sizes
# the sweeps of eigenvalue routines that the add-in never calls.
set(allowed log10 logf)
set(family "(exp|exp2|expm1|log|log2|log10|log1p|pow|hypot|cbrt|sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|erf|erfc|lgamma|tgamma)[fl]?")

set(found "")
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -A -u ${library} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${undefined}")
  foreach(line IN LISTS lines)
    # Windows i686 symbols carry a leading underscore.
    if(line MATCHES " U _?(${family})$")
      list(FIND allowed "${CMAKE_MATCH_1}" index)
      if(index EQUAL -1)
        list(APPEND found "${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "calls of the runtime's mathematical library:\n  ${text}")
endif()
list(LENGTH LIBRARIES nbLibraries)
message(STATUS "${nbLibraries} libraries call no transcendental function of the runtime")
