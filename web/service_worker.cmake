# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the service worker with the page's file list and a cache name made from the version
# and the files' contents. Run with -DDIR=<build dir> -DIN=<template> -DVERSION=<version>
# -DFILES=<names separated by commas>.
string(REPLACE "," ";" FILES "${FILES}")
set(hashes "")
set(list "'./'")
foreach(name IN LISTS FILES)
  file(SHA256 ${DIR}/${name} hash)
  string(APPEND hashes "${hash}")
  string(APPEND list ", '${name}'")
endforeach()
string(SHA256 all "${hashes}")
string(SUBSTRING "${all}" 0 12 short)
set(CACHE_NAME "mode13-${VERSION}-${short}")
set(FILE_LIST "${list}")
configure_file(${IN} ${DIR}/service_worker.js @ONLY)
