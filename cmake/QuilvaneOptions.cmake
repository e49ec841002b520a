# Warning and sanitizer settings, applied per target through quilvane_options.
add_library(quilvane_options INTERFACE)
target_compile_options(quilvane_options INTERFACE -Wall -Wextra)

if(QUILVANE_SANITIZE)
  # Applied to every target so that libraries, programs and tests agree.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
