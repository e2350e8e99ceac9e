# Warning level shared by every target of the project.
set(ORV_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wcast-align -Wundef)
if(ORV_WERROR)
  list(APPEND ORV_WARNINGS -Werror)
endif()
function(orv_warnings target)
  target_compile_options(${target} PRIVATE ${ORV_WARNINGS})
endfunction()
