# Configures the project in a fresh directory the way a user's machine would see it, and checks
# the outcome.
#   cmake -DSOURCE_DIR=… -DWORK_DIR=… -DCASE=plain -P configure_check.cmake
#     An ordinary build (no KINNEST_TESTS) configures without GoogleTest.
#   cmake -DSOURCE_DIR=… -DWORK_DIR=… -DCASE=missing -DHIDE=<module.pc> -DNAMES=<package> -P …
#     With one pkg-config module gone, configuring stops and names the Debian package to install.
foreach(var SOURCE_DIR WORK_DIR CASE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "configure_check.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(CASE STREQUAL "plain")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "an ordinary build did not configure without GoogleTest:\n${out}${err}")
  endif()
elseif(CASE STREQUAL "missing")
  # A pkg-config search path holding every installed module except the hidden one.
  find_program(PKG_CONFIG pkg-config REQUIRED)
  execute_process(COMMAND "${PKG_CONFIG}" --variable pc_path pkg-config
                  OUTPUT_VARIABLE pc_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE ":" ";" pc_dirs "${pc_path}")
  set(libdir "${WORK_DIR}/pkgconfig")
  file(MAKE_DIRECTORY "${libdir}")
  set(hidden FALSE)
  foreach(dir ${pc_dirs})
    file(GLOB modules "${dir}/*.pc")
    foreach(module ${modules})
      get_filename_component(name "${module}" NAME)
      if(name STREQUAL HIDE)
        set(hidden TRUE)
      elseif(NOT EXISTS "${libdir}/${name}")
        file(CREATE_LINK "${module}" "${libdir}/${name}" SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  if(NOT hidden)
    message(FATAL_ERROR "${HIDE} is not installed here, so hiding it proves nothing")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_LIBDIR=${libdir}" "PKG_CONFIG_PATH="
            "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages; compare with the line breaks taken out.
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  if(status EQUAL 0)
    message(FATAL_ERROR "configured although ${HIDE} is missing")
  endif()
  if(NOT text MATCHES "apt-get install ${NAMES}")
    message(FATAL_ERROR "without ${HIDE} the message does not name ${NAMES}:\n${out}${err}")
  endif()
else()
  message(FATAL_ERROR "configure_check.cmake: unknown CASE ${CASE}")
endif()
