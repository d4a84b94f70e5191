# Writes the page's service worker for one build, run by cmake -P in the
# folder of the page's files once they are all there: the stamp, a hash of
# the build's files, names the set the worker keeps, and each file's SHA-256
# lets it keep only this build's.
#
#   cmake -DWORKER=web/sw.js -DFILES=index.html,vemtor.js,... -DOUT=sw.js -P web-stamp.cmake
#
# The names are parted by commas: a CMake list would come as many arguments.
foreach(variable WORKER FILES OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "web-stamp.cmake needs -D${variable}")
  endif()
endforeach()

# A short stamp is enough to tell builds apart; the files' own hashes are whole.
set(stamp_length 16)
string(REPLACE "," ";" names "${FILES}")
set(hashes)
set(entries)
foreach(name ${names})
  file(SHA256 ${name} hash)
  string(APPEND hashes "${name} ${hash}\n")
  list(APPEND entries "\"${name}\": \"${hash}\"")
endforeach()
string(SHA256 stamp "${hashes}")
string(SUBSTRING ${stamp} 0 ${stamp_length} VEMTOR_BUILD_STAMP)
list(JOIN entries ",\n  " VEMTOR_BUILD_FILES)
set(VEMTOR_BUILD_FILES "\n  ${VEMTOR_BUILD_FILES}\n")
configure_file(${WORKER} ${OUT} @ONLY)
