# cmake -DSOURCE=js -DDESTINATION=dir -P stage_package.cmake: makes DESTINATION
# hold the files of the npm package's folder SOURCE, as they are now. Every
# folder and file of SOURCE except dist/ (the build writes it) and
# node_modules/ (npm ci writes it) is replaced, so that nothing removed
# from SOURCE lingers.
file(MAKE_DIRECTORY ${DESTINATION})
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/* ${SOURCE}/.[!.]*)
file(GLOB old RELATIVE ${DESTINATION} ${DESTINATION}/* ${DESTINATION}/.[!.]*)
foreach(entry IN LISTS old entries)
  if(NOT entry MATCHES "^(dist|node_modules)$")
    file(REMOVE_RECURSE ${DESTINATION}/${entry})
  endif()
endforeach()
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(dist|node_modules)$")
    file(COPY ${SOURCE}/${entry} DESTINATION ${DESTINATION})
  endif()
endforeach()
