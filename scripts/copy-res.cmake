# Copies the resource tree (SRC) beside the program (DST); a tree that is not there yet is no error.
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
else()
  file(MAKE_DIRECTORY "${DST}")
endif()
