# Compiler settings every target of the project shares: pi_target_defaults(target).

if(PI_SANITIZE)
  add_compile_options(-fsanitize=${PI_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PI_SANITIZE})
endif()

function(pi_target_defaults target)
  # Beyond -Wall -Wextra: a name that hides another, a class with virtual functions and a
  # destructor that is not, an override that hides the base's other overloads, a format
  # string that is not a literal or does not match, a case that falls into the next unsaid.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wformat=2 -Wimplicit-fallthrough
                                           $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>)
  if(PI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
