# A cross build finds no packages of the build machine, but the header-only
# libraries (CLI11, nlohmann-json) serve any target: their headers alone are
# offered, from a folder that holds nothing else of the build machine.
set(velmora_header_only ${PROJECT_BINARY_DIR}/header_only)
file(MAKE_DIRECTORY ${velmora_header_only})
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${velmora_header_only}/${folder} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${velmora_header_only})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${velmora_header_only})
