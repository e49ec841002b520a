# The fuzz targets: name, source and the libraries its logic needs. Included by
# fuzz/ (libFuzzer programs) and by tests/robustness (replay of the seed corpus
# and the kept crash inputs); the includer defines
# quilvane_fuzz_target(<name> <source> <libraries...>).
# Each target is listed once the code it drives exists in the tree.
set(_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
set(_engine_dir ${CMAKE_CURRENT_LIST_DIR}/../engine)

if(EXISTS ${_engine_dir}/tables/cgeotable.cpp)
  quilvane_fuzz_target(table_reader ${_fuzz_dir}/table_reader_fuzzer.cpp quilvane_engine quilvane_common)
endif()
if(TARGET quilvane_converters_common)
  quilvane_fuzz_target(param_reader ${_fuzz_dir}/param_reader_fuzzer.cpp quilvane_converters_common)
endif()
if(EXISTS ${_engine_dir}/raster/craster_reader.cpp)
  quilvane_fuzz_target(raster_reader ${_fuzz_dir}/raster_reader_fuzzer.cpp quilvane_engine quilvane_common)
endif()
if(EXISTS ${_engine_dir}/raster/craster_reader.cpp AND EXISTS ${_engine_dir}/output/output_line.h)
  quilvane_fuzz_target(export_sequence ${_fuzz_dir}/export_sequence_fuzzer.cpp quilvane_engine quilvane_common)
endif()
if(TARGET lindorra_core AND TARGET ostrevo_core)
  quilvane_fuzz_target(conversion ${_fuzz_dir}/conversion_fuzzer.cpp lindorra_core ostrevo_core)
endif()
