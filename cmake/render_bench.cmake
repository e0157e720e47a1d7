# The render benchmark generates its modules with bench/make_bench_modules.py from the source tree.
if(TARGET render_bench)
  target_compile_definitions(render_bench PRIVATE QL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
