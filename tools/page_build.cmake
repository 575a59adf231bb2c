# Runs the page build: `npm ci` first when node_modules was installed from another
# package-lock.json (the same stamp scripts/setup writes), then Vite into OUT_DIR.
# cmake -DSOURCE_DIR=… -DOUT_DIR=… -DBACKEND_URL=… -DBACKEND_ANON_KEY=… -P page_build.cmake
foreach(var SOURCE_DIR OUT_DIR BACKEND_URL BACKEND_ANON_KEY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "page_build.cmake: ${var} is not set")
  endif()
endforeach()

find_program(NPM npm)
find_program(NPX npx)
if(NOT NPM OR NOT NPX)
  message(FATAL_ERROR "npm not found: install nodejs and npm (apt-get install nodejs npm)")
endif()

set(stamp "${SOURCE_DIR}/node_modules/.kinnest-lock-stamp")
file(SHA256 "${SOURCE_DIR}/package-lock.json" lock_sum)
set(installed_sum "")
if(EXISTS "${stamp}")
  file(STRINGS "${stamp}" installed_sum LIMIT_COUNT 1)
endif()
if(NOT installed_sum STREQUAL lock_sum)
  message(STATUS "package-lock.json changed: npm ci")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${status})")
  endif()
  file(WRITE "${stamp}" "${lock_sum}\n")
endif()

set(ENV{KINNEST_WEB_OUT} "${OUT_DIR}")
set(ENV{KINNEST_BACKEND_URL} "${BACKEND_URL}")
set(ENV{KINNEST_BACKEND_ANON_KEY} "${BACKEND_ANON_KEY}")
# Vite refuses to run while another Vite build of this project is running (for example an
# end-to-end setup or a second build directory); wait for it rather than fail.
foreach(attempt RANGE 1 90)
  execute_process(COMMAND "${NPX}" vite build --logLevel warn
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT "${out}${err}" MATCHES "Found another Vite build process")
    break()
  endif()
  if(attempt EQUAL 1)
    message(STATUS "Another Vite build is running; waiting for it")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 2)
endforeach()
if(NOT out STREQUAL "")
  message("${out}")
endif()
if(NOT err STREQUAL "")
  message("${err}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "page build failed (${status})")
endif()
