# Install rules, the CMake package and the pkg-config files.
#
#   lib/libtavik256.so.1.0.0, .so.1, .so     lib/libtavik128.so...
#   lib/libtavik.so.1.0.0, .so.1, .so        the C interface (tavik/stream.h), both variants
#   lib/libtavik_cxx.a                      the streaming and batch interfaces, both cores inside
#   include/tavik.h, include/tavik/stream.h, hasher.hpp, batch.hpp, state.hpp,
#   assembler.hpp
#   bin/taviksum                            when the tool is built
#   lib/cmake/tavik/                        find_package(tavik): tavik::tavik256,
#                                           tavik::tavik128, tavik::tavik, tavik::hasher
#   lib/pkgconfig/tavik256.pc, tavik128.pc, tavik.pc, tavik-hasher.pc
include(CMakePackageConfigHelpers)

set(TAVIK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavik)
set(TAVIK_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS tavik256 tavik128 tavik tavik_cxx
  EXPORT tavikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tavik.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tavik/stream.h
              ${PROJECT_SOURCE_DIR}/include/tavik/hasher.hpp ${PROJECT_SOURCE_DIR}/include/tavik/batch.hpp
              ${PROJECT_SOURCE_DIR}/include/tavik/state.hpp ${PROJECT_SOURCE_DIR}/include/tavik/assembler.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavik)

if(TARGET taviksum)
  install(TARGETS taviksum RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The CMake package. The exported targets locate themselves relative to the
# config file, so an installed tree may be moved.
install(EXPORT tavikTargets
  NAMESPACE tavik::
  FILE tavikTargets.cmake
  DESTINATION ${TAVIK_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tavikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/tavikConfig.cmake
  INSTALL_DESTINATION ${TAVIK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tavikConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/tavikConfig.cmake
              ${PROJECT_BINARY_DIR}/package/tavikConfigVersion.cmake
        DESTINATION ${TAVIK_INSTALL_CMAKEDIR})

# pkg-config files. With relative install directories the prefix is taken
# from where the .pc file lies, so they stay right under `cmake --install
# --prefix` and after the tree is moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TAVIK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TAVIK_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(TAVIK_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH TAVIK_PC_UP "/root/${TAVIK_INSTALL_PKGCONFIGDIR}" "/root")
  string(REGEX REPLACE "/$" "" TAVIK_PC_UP "${TAVIK_PC_UP}")
  set(TAVIK_PC_PREFIX "\${pcfiledir}/${TAVIK_PC_UP}")
  set(TAVIK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(TAVIK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()

# tavik_pkgconfig(name description lib [cflags...]): flags before -I.
function(tavik_pkgconfig name description lib)
  set(TAVIK_PC_CFLAGS "")
  foreach(flag ${ARGN})
    string(APPEND TAVIK_PC_CFLAGS "${flag} ")
  endforeach()
  set(TAVIK_PC_NAME ${name})
  set(TAVIK_PC_DESCRIPTION ${description})
  set(TAVIK_PC_LIB ${lib})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tavik.pc.in
                 ${PROJECT_BINARY_DIR}/package/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${name}.pc DESTINATION ${TAVIK_INSTALL_PKGCONFIGDIR})
endfunction()

# libtavik is a shared library: a program links it alone (-ltavik).
tavik_pkgconfig(tavik "C interface to both tavik hashes: streaming and the algebra of states" tavik)
tavik_pkgconfig(tavik256 "Matrix-product hash modulo 2^256 - 36113 (128-byte digest)" tavik256)
tavik_pkgconfig(tavik128 "Matrix-product hash modulo 2^128 - 15449 (64-byte digest)" tavik128)
# The C++ headers need C++20; the flag is GCC's and clang's spelling.
tavik_pkgconfig(tavik-hasher "Streaming C++20 interface to both tavik hashes (static)" tavik_cxx
                -std=c++20)
