# The fuzz targets: name, source and the libraries its logic needs. Included by
# fuzz/ (libFuzzer programs) and by tests/robustness (replay of the seed corpus
# and the kept crash inputs); the includer defines
# quilvane_fuzz_target(<name> <source> <libraries...>).
set(_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

quilvane_fuzz_target(table_reader ${_fuzz_dir}/table_reader_fuzzer.cpp quilvane_engine quilvane_common)
quilvane_fuzz_target(param_reader ${_fuzz_dir}/param_reader_fuzzer.cpp quilvane_converters_common)
quilvane_fuzz_target(raster_reader ${_fuzz_dir}/raster_reader_fuzzer.cpp quilvane_engine quilvane_common)
quilvane_fuzz_target(export_sequence ${_fuzz_dir}/export_sequence_fuzzer.cpp quilvane_engine quilvane_common)
quilvane_fuzz_target(conversion ${_fuzz_dir}/conversion_fuzzer.cpp lindorra_core ostrevo_core)
