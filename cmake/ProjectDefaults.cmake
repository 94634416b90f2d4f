# Compiler settings every target of the project shares: pi_target_defaults(target).

if(PI_SANITIZE)
  add_compile_options(-fsanitize=${PI_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PI_SANITIZE})
endif()

function(pi_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
