# The floors of the format call, written from the workstation's reference layout: (c)
# alone, (g) with the library's log calls; their checks against the library; and the
# program that makes N calls of a case for instruction counting (and paints the stack
# of format calls). Built in every
# workstation and ARM build (no Google Benchmark needed): scripts/bench links the
# floors into its benchmark program, scripts/arm-instructions counts build/arm's.
set(ZORBEL_BENCH_DIR ${PROJECT_SOURCE_DIR}/bench)
add_library(zorbel_bench_floors STATIC
  ${ZORBEL_BENCH_DIR}/floor_honest.cpp
  ${ZORBEL_BENCH_DIR}/log_calls_floor.cpp
  ${ZORBEL_BENCH_DIR}/floor_checks.cpp)
target_include_directories(zorbel_bench_floors PUBLIC ${ZORBEL_BENCH_DIR})
target_link_libraries(zorbel_bench_floors
  PUBLIC zorbel_hostemu zorbel_log_stub zorbel_property_stub ${CMAKE_DL_LIBS}
  PRIVATE zorbel_warnings)
# Compiled as the library is: the same float rules, the same optimisation.
target_compile_options(zorbel_bench_floors PRIVATE -ffp-contract=off)

find_package(Threads REQUIRED)
add_executable(zorbel_count_calls ${ZORBEL_BENCH_DIR}/count_calls.cpp
  ${ZORBEL_BENCH_DIR}/painted_stack.cpp)
target_link_libraries(zorbel_count_calls PRIVATE zorbel_warnings zorbel_bench_floors Threads::Threads)
# The loaded library binds its open to the emulated host's, as in every host program.
set_target_properties(zorbel_count_calls PROPERTIES ENABLE_EXPORTS ON)

# The floor of a lot's CSV, which scripts/lot-bench times beside zorbel-otp: the dumps
# read, formatted and answered one after the other, a row each. The loaded library
# binds its open to the emulated host's, which has no device folder in this program.
add_executable(zorbel_lot_floor ${ZORBEL_BENCH_DIR}/lot_floor.cpp)
target_link_libraries(zorbel_lot_floor PRIVATE
  zorbel_warnings zorbel_hostemu zorbel_log_stub zorbel_property_stub)
set_target_properties(zorbel_lot_floor PROPERTIES ENABLE_EXPORTS ON)
