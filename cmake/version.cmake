# One source for the version and the copyright line: the project's version and
# the licence. The programs' version blocks, their manifests and the packages
# take them from here.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" VESMAREL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT VESMAREL_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line starting with \"Copyright \"")
endif()

# Windows writes versions as four numbers.
set(VESMAREL_VERSION_NUMBERS "")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND VESMAREL_VERSION_NUMBERS ${number})
endforeach()
string(REPLACE ";" "." VESMAREL_VERSION_DOTTED "${VESMAREL_VERSION_NUMBERS}")
string(REPLACE ";" ", " VESMAREL_VERSION_COMMAS "${VESMAREL_VERSION_NUMBERS}")

set(VESMAREL_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/vesmarel_version.h.in" "${VESMAREL_GENERATED_DIR}/vesmarel_version.h" @ONLY)
