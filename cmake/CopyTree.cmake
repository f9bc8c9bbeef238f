# Copies SRC's contents into DST when SRC exists (used for the resource tree).
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()
