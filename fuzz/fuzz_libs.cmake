# Fuzz targets that need more than the core.
set(fuzz_libs_sim_protocol qk5simprotocol)
