# The permission table pages are checked against.
target_sources(vlmr_core PRIVATE config/permissions.cpp)
