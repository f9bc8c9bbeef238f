# The version of a build, from the project's version (project() in CMakeLists.txt) and the source:
#   - a commit tagged v<version>: the version itself (a release);
#   - any other commit: a Debian snapshot version, <version>~git<date>.<time>.<authored>.<hash>
#     with the commit's date and time (UTC), the time it was first written (its author time,
#     seconds since 1970) and the first 7 characters of its hash, so that builds of later commits
#     order after earlier ones, and all of them before the release;
#   - a source without git: what the file VERSION beside the source says (written by
#     `cmake -DSOURCE=<checkout> -DOUT=<exported source>/VERSION -P cmake/Version.cmake`);
#   - neither: the version itself.
# Everything in a snapshot version is read from the commit itself, never from its history, so a
# clone of that one commit (git clone --depth 1) gives the same version as a full clone. Commits
# made in one second (a rebase writes a whole series in one) order by the time each was first
# written, which a rebase keeps: the series orders as it was written. Only commits that share
# both times order by their hashes, that is in no particular order.
# Besides the version it gives the commit's time (seconds since 1970), which dates the changelog
# entry, the metainfo release and the entries of the catalogue archive.
#
# In a configure: include(cmake/Version.cmake) after project() sets PLENK_VERSION and
# PLENK_SOURCE_EPOCH. As a script:
#   cmake -DSOURCE=<dir> [-DREF=<commit>] -P cmake/Version.cmake           prints the version
#   cmake -DSOURCE=<dir> [-DREF=<commit>] -DOUT=<file> -P cmake/Version.cmake
#                                                      writes it and the time, as VERSION holds them

function(plenk_derive_version source base ref out_version out_epoch)
  set(version ${base})
  set(epoch "")
  find_program(PLENK_GIT git)
  set(in_checkout FALSE)
  if(PLENK_GIT)
    execute_process(COMMAND ${PLENK_GIT} -C ${source} rev-parse --show-toplevel
      OUTPUT_VARIABLE top RESULT_VARIABLE r OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Only the source's own checkout counts, not one that a source tree was unpacked into.
    if(r EQUAL 0)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${source}" real_source)
      if(top STREQUAL real_source)
        set(in_checkout TRUE)
      endif()
    endif()
  endif()
  if(in_checkout)
    # The whole hash, cut here: git's own abbreviation grows with the objects a clone holds.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
        ${PLENK_GIT} -C ${source} log -1 --no-show-signature --format=%ct%n%cd%n%at%n%H --date=format-local:%Y%m%d.%H%M%S ${ref}
      OUTPUT_VARIABLE commit RESULT_VARIABLE r OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT r EQUAL 0)
      message(FATAL_ERROR "git cannot read the commit ${ref} of ${source}")
    endif()
    string(REPLACE "\n" ";" commit "${commit}")
    list(GET commit 0 epoch)
    list(GET commit 1 stamp)
    list(GET commit 2 authored)
    list(GET commit 3 hash)
    string(SUBSTRING "${hash}" 0 7 hash)
    execute_process(COMMAND ${PLENK_GIT} -C ${source} tag --points-at ${ref} --list v${base}
      OUTPUT_VARIABLE tag OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT tag STREQUAL "v${base}")
      set(version "${base}~git${stamp}.${authored}.${hash}")
    endif()
  elseif(EXISTS ${source}/VERSION)
    file(STRINGS ${source}/VERSION lines LIMIT_COUNT 2)
    list(LENGTH lines n)
    if(n GREATER 0)
      list(GET lines 0 version)
    endif()
    if(n GREATER 1)
      list(GET lines 1 epoch)
    endif()
    if(NOT version MATCHES "^${base}(~git[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9a-f]+)?$" OR NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${source}/VERSION does not hold a version of ${base} and a time")
    endif()
  endif()
  if(epoch STREQUAL "")
    # Nothing to tell the source's time by: the time a reproducible build was given, else now.
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      set(epoch $ENV{SOURCE_DATE_EPOCH})
    else()
      string(TIMESTAMP epoch "%s" UTC)
    endif()
  endif()
  set(${out_version} ${version} PARENT_SCOPE)
  set(${out_epoch} ${epoch} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT SOURCE)
    message(FATAL_ERROR "usage: cmake -DSOURCE=<dir> [-DREF=<commit>] [-DOUT=<file>] -P cmake/Version.cmake")
  endif()
  file(STRINGS ${SOURCE}/CMakeLists.txt project_line REGEX "^project\\(")
  if(NOT project_line MATCHES "VERSION ([0-9.]+)")
    message(FATAL_ERROR "no project version in ${SOURCE}/CMakeLists.txt")
  endif()
  set(base ${CMAKE_MATCH_1})
  if(NOT REF)
    set(REF HEAD)
  endif()
  plenk_derive_version(${SOURCE} ${base} ${REF} version epoch)
  if(OUT)
    file(WRITE ${OUT} "${version}\n${epoch}\n")
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
  endif()
else()
  plenk_derive_version(${CMAKE_SOURCE_DIR} ${PROJECT_VERSION} HEAD PLENK_VERSION PLENK_SOURCE_EPOCH)
  message(STATUS "Plenk version ${PLENK_VERSION}")
  # For the package step (scripts/build-package.sh), which dates the package's files by it.
  set(PLENK_SOURCE_EPOCH ${PLENK_SOURCE_EPOCH} CACHE INTERNAL "The time of the source, seconds since 1970")
  # A new commit (or a new VERSION file) configures again, so the version follows it.
  if(EXISTS ${CMAKE_SOURCE_DIR}/VERSION)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/VERSION)
  endif()
  if(PLENK_GIT)
    foreach(what HEAD logs/HEAD packed-refs)
      execute_process(COMMAND ${PLENK_GIT} -C ${CMAKE_SOURCE_DIR} rev-parse --path-format=absolute --git-path ${what}
        OUTPUT_VARIABLE path RESULT_VARIABLE r OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(r EQUAL 0 AND EXISTS "${path}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
      endif()
    endforeach()
  endif()
  # Dates as the changelog and the metainfo write them, of the source's time.
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${PLENK_SOURCE_EPOCH})
  string(TIMESTAMP PLENK_SOURCE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(TIMESTAMP PLENK_SOURCE_DATE "%Y-%m-%d" UTC)
  string(TIMESTAMP PLENK_SOURCE_MONTH "%B %Y" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  if(saved_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
endif()
