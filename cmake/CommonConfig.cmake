# One interface target carries the language standard, warnings and Qt defines for every target.
add_library(nomerix_config INTERFACE)
target_compile_features(nomerix_config INTERFACE cxx_std_20)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(nomerix_config INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                -Wcast-align -Wunused -Woverloaded-virtual)
target_compile_definitions(nomerix_config INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
                                                    QT_NO_CONTEXTLESS_CONNECT QT_NO_URL_CAST_FROM_STRING
                                                    QT_USE_QSTRINGBUILDER)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
