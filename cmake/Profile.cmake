# Profile-guided optimization of the product's code (KELMETRA_PGO, GCC):
# the same sources are built once instrumented in BUILD/profile-build, that
# build's kelmetra is run in every mode over fonts the tests' builders make
# (bench/training_fonts.cc, scripts/train-profile.sh), and the profile the
# runs leave in BUILD/profile drives the compilation of the layers and the
# program here. Branches and calls the training never took are optimized as
# without a profile. The tests, benchmarks and fuzzers link the same
# libraries, so they test the code that ships.
#
# Included twice: before any target, where the instrumented build gets its
# flags (KELMETRA_PGO_GENERATE, set only by the outer build), and after the
# program, where the outer build adds the training build and its profile.
if(NOT DEFINED kelmetra_profile_stage)
  set(kelmetra_profile_stage instrument)
  if(KELMETRA_PGO_GENERATE)
    # The profile's file names relative to the build tree, so that the
    # optimized build, in another tree, finds them under its objects' names.
    add_compile_options(-fprofile-generate=${KELMETRA_PGO_GENERATE} -fprofile-update=atomic
                        -fprofile-prefix-path=${PROJECT_BINARY_DIR})
    add_link_options(-fprofile-generate=${KELMETRA_PGO_GENERATE})
  endif()
  return()
endif()

if(NOT KELMETRA_PGO OR KELMETRA_PGO_GENERATE)
  return()
endif()
set(why "")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(why "it needs GCC")
elseif(CMAKE_CROSSCOMPILING)
  set(why "a cross build cannot run its training")
elseif(KELMETRA_SANITIZE)
  set(why "the sanitizers change the code it would profile")
elseif(NOT KELMETRA_HAVE_FREETYPE)
  set(why "the training reads Type 1 fonts, which this build cannot")
endif()
if(why)
  message(WARNING "KELMETRA_PGO is ignored: ${why}")
  return()
endif()

include(ExternalProject)
set(kelmetra_profile_dir ${PROJECT_BINARY_DIR}/profile)
set(kelmetra_profile_args
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
  # The same code, or the profile would not fit it.
  "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
  "-DCMAKE_CXX_FLAGS_RELEASE=${CMAKE_CXX_FLAGS_RELEASE}"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=${CMAKE_CXX_FLAGS_RELWITHDEBINFO}"
  -DKELMETRA_PGO_GENERATE=${kelmetra_profile_dir}
  -DKELMETRA_PGO=OFF -DKELMETRA_TESTS=OFF -DKELMETRA_BENCH=OFF -DKELMETRA_FUZZ=OFF
  -DKELMETRA_FONT=ON -DKELMETRA_STATIC=${KELMETRA_STATIC}
  -DKELMETRA_LAYER_ROOTS=${KELMETRA_LAYER_ROOTS})
if(EXISTS "${kelmetra_ft_built}")
  list(APPEND kelmetra_profile_args -DKELMETRA_FREETYPE_ROOT=${kelmetra_ft_root})
endif()
# A nested build does not share make's job server: it is given the processors.
cmake_host_system_information(RESULT kelmetra_profile_jobs QUERY NUMBER_OF_LOGICAL_CORES)
ExternalProject_Add(kelmetra_profile
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/profile-build
  CMAKE_ARGS ${kelmetra_profile_args}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j ${kelmetra_profile_jobs}
                --target kelmetra kelmetra_training_fonts
  INSTALL_COMMAND ""
  # Every build: a changed source changes the profile.
  BUILD_ALWAYS ON)
ExternalProject_Add_Step(kelmetra_profile train
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/train-profile.sh <BINARY_DIR> ${kelmetra_profile_dir}
  DEPENDEES build
  ALWAYS ON
  COMMENT "Training the profile of the optimized build")

add_library(kelmetra_profile_use INTERFACE)
# GCC 12 warns of overlapping copies that cannot happen (-Wrestrict) in
# some of the library's string code that the profile inlines deeper.
target_compile_options(kelmetra_profile_use INTERFACE
  -fprofile-use=${kelmetra_profile_dir} -fprofile-partial-training -fprofile-prefix-path=${PROJECT_BINARY_DIR}
  -Wno-missing-profile -Wno-error=restrict)
set(targets kelmetra)
foreach(layer IN LISTS KELMETRA_LAYERS)
  list(APPEND targets kelmetra_${layer})
endforeach()
foreach(target IN LISTS targets)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE kelmetra_profile_use)
    add_dependencies(${target} kelmetra_profile)
  endif()
endforeach()
message(STATUS "Profile-guided: the layers are compiled with the profile of training runs "
  "(${PROJECT_BINARY_DIR}/profile-build)")
