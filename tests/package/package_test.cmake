# Run with cmake -P; the variables come from tests/package/CMakeLists.txt.
# Installs the build, checks the installed layout, builds the examples
# against the prefix (find_package and pkg-config) and compares what they
# print with the reference model's digests of the same message.
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})

# run(<output-var> COMMAND...) runs a command and stops the test when it
# fails; the output var receives its standard output without the newline.
function(run out)
  cmake_parse_arguments(ARG "" "INPUT_FILE" "ENV" ${ARGN})
  set(cmd ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_ENV)
    set(cmd ${CMAKE_COMMAND} -E env ${ARG_ENV} ${cmd})
  endif()
  set(input)
  if(ARG_INPUT_FILE)
    set(input INPUT_FILE ${ARG_INPUT_FILE})
  endif()
  execute_process(COMMAND ${cmd} ${input} RESULT_VARIABLE rc OUTPUT_VARIABLE stdout
                  ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0)
    list(JOIN cmd " " shown)
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${stdout}\n${stderr}")
  endif()
  string(STRIP "${stdout}" stdout)
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

function(expect_equal what got want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${what}:\n  got  ${got}\n  want ${want}")
  endif()
  message(STATUS "ok: ${what}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# --- Install and the installed layout ---------------------------------------
run(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected_files
    ${INCLUDEDIR}/tavik.h
    ${INCLUDEDIR}/tavik/stream.h
    ${INCLUDEDIR}/tavik/hasher.hpp
    ${INCLUDEDIR}/tavik/batch.hpp
    ${LIBDIR}/libtavik_cxx.a
    ${LIBDIR}/cmake/tavik/tavikConfig.cmake
    ${LIBDIR}/cmake/tavik/tavikConfigVersion.cmake
    ${LIBDIR}/cmake/tavik/tavikTargets.cmake
    ${LIBDIR}/pkgconfig/tavik256.pc
    ${LIBDIR}/pkgconfig/tavik128.pc
    ${LIBDIR}/pkgconfig/tavik.pc
    ${LIBDIR}/pkgconfig/tavik-hasher.pc)
if(HAS_TAVIKSUM)
  list(APPEND expected_files ${BINDIR}/taviksum)
endif()
foreach(f IN LISTS expected_files)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# Each shared library as the file of the full version, the SONAME link and
# the development link.
foreach(bits 256 128 "")
  set(lib libtavik${bits}.so)
  file(READ_SYMLINK ${libdir}/${lib} dev_link)
  expect_equal("${lib} link" "${dev_link}" "${lib}.${VERSION_MAJOR}")
  file(READ_SYMLINK ${libdir}/${lib}.${VERSION_MAJOR} soname_link)
  expect_equal("${lib}.${VERSION_MAJOR} link" "${soname_link}" "${lib}.${VERSION}")
  if(IS_SYMLINK ${libdir}/${lib}.${VERSION} OR NOT EXISTS ${libdir}/${lib}.${VERSION})
    message(FATAL_ERROR "${lib}.${VERSION} is not a regular file")
  endif()
endforeach()

# --- The expected digests -----------------------------------------------------
set(message_file ${WORK_DIR}/message.bin)
run(reference ${REFERENCE} ${message_file})
string(REPLACE "\n" ";" reference "${reference}")
list(GET reference 0 want256)
list(GET reference 1 want128)

# --- The examples through find_package(tavik) ---------------------------------
foreach(example c cxx)
  run(ignored ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/${example} -B ${WORK_DIR}/${example}
      -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror"
      "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror")
  run(ignored ${CMAKE_COMMAND} --build ${WORK_DIR}/${example})
endforeach()

run(got ${WORK_DIR}/c/hash_file256 ${message_file})
expect_equal("hash_file256 (find_package)" "${got}" "${want256}")
run(got ${WORK_DIR}/c/hash_file128 ${message_file})
expect_equal("hash_file128 (find_package)" "${got}" "${want128}")
run(got ${WORK_DIR}/c/stream_file ${message_file})
expect_equal("stream_file (find_package)" "${got}" "${want256}")
run(got ${WORK_DIR}/c/stream_file INPUT_FILE ${message_file})
expect_equal("stream_file from standard input" "${got}" "${want256}")
run(got ${WORK_DIR}/cxx/stream_hash ${message_file})
expect_equal("stream_hash (find_package)" "${got}" "${want256}")
run(got ${WORK_DIR}/cxx/stream_hash INPUT_FILE ${message_file})
expect_equal("stream_hash from standard input" "${got}" "${want256}")

# --- pkg-config ---------------------------------------------------------------
set(pc_env PKG_CONFIG_PATH=${libdir}/pkgconfig)
run(got ${PKG_CONFIG} --modversion tavik256 ENV ${pc_env})
expect_equal("pkg-config version" "${got}" "${VERSION}")

run(ignored sh ${SOURCE_DIR}/examples/c/build-with-pkg-config.sh ${WORK_DIR}/pc_hash_file256
    ENV ${pc_env} CC=${C_COMPILER})
run(got ${WORK_DIR}/pc_hash_file256 ${message_file} ENV LD_LIBRARY_PATH=${libdir})
expect_equal("hash_file256 (pkg-config)" "${got}" "${want256}")

# The compiler's default standard (gnu++17 in GCC 12 and clang 14): the
# C++20 flag comes from tavik-hasher.pc, next to tavik256's flags.
run(flags ${PKG_CONFIG} --cflags --libs tavik-hasher tavik256 ENV ${pc_env})
separate_arguments(flags UNIX_COMMAND "${flags}")
run(ignored ${CXX_COMPILER} -Wall -Wextra -Werror -o ${WORK_DIR}/pc_stream_hash
    ${SOURCE_DIR}/examples/cxx/stream_hash.cpp ${flags})
run(got ${WORK_DIR}/pc_stream_hash ${message_file} ENV LD_LIBRARY_PATH=${libdir})
expect_equal("stream_hash (pkg-config)" "${got}" "${want256}")

# Below C++20 the header says what it needs in one line.
file(WRITE ${WORK_DIR}/cxx17.cpp "#include <tavik/hasher.hpp>\nint main() { return 0; }\n")
execute_process(COMMAND ${CXX_COMPILER} -std=c++17 -I${prefix}/${INCLUDEDIR} -c
                        ${WORK_DIR}/cxx17.cpp -o ${WORK_DIR}/cxx17.o
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "tavik/hasher.hpp needs C\\+\\+20")
  message(FATAL_ERROR "tavik/hasher.hpp under -std=c++17: status ${rc}\n${out}")
endif()
message(STATUS "ok: tavik/hasher.hpp refuses C++17 with its message")

# The C interface: libtavik through `pkg-config --cflags --libs tavik`, as C.
run(flags ${PKG_CONFIG} --cflags --libs tavik ENV ${pc_env})
separate_arguments(flags UNIX_COMMAND "${flags}")
run(ignored ${C_COMPILER} -std=c11 -Wall -Wextra -Werror -o ${WORK_DIR}/pc_stream_file
    ${SOURCE_DIR}/examples/c/stream_file.c ${flags})
run(got ${WORK_DIR}/pc_stream_file ${message_file} ENV LD_LIBRARY_PATH=${libdir})
expect_equal("stream_file (pkg-config)" "${got}" "${want256}")
