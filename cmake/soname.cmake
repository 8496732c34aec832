# The shared-object name (DT_SONAME) of the library file at PATH, into VARIABLE: the name a
# library loaded when first needed is opened by, so that it is the one the build was made with.
function(shared_object_name path variable)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${path} OUTPUT_VARIABLE dump RESULT_VARIABLE dumped)
  if(NOT dumped EQUAL 0 OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "cannot read the shared-object name of ${path}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
