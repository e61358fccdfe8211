# Copies one file with the build's version written in: "@TIRN_VERSION@" becomes VERSION and
# "@TIRN_STAGE@" becomes STAGE. Nothing else in the file is touched, so text that merely
# looks like a CMake variable passes through as it is.
#
#   cmake -DIN=file -DOUT=file -DVERSION=0.1.0 -DSTAGE=alpha -P StampVersion.cmake
file(READ "${IN}" content)
string(REPLACE "@TIRN_VERSION@" "${VERSION}" content "${content}")
string(REPLACE "@TIRN_STAGE@" "${STAGE}" content "${content}")
file(WRITE "${OUT}" "${content}")
