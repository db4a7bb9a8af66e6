# The modeless limit lists of the main frame (brokerage firms, clients),
# their shared pattern and their cells.
target_sources(zezize_gui PRIVATE
  src/limits/limit_list.cpp src/limits/limit_list.h
  src/limits/limit_list_cells.cpp src/limits/limit_list_cells.h
  src/limits/limit_list_sources.cpp src/limits/limit_list_sources.h
  src/limits/limit_list_bf.cpp src/limits/limit_list_bf.h
  src/limits/limit_list_cl.cpp src/limits/limit_list_cl.h
  src/limits/limit_spot_sources.cpp src/limits/limit_spot_sources.h
  src/limits/limit_spot_bf.cpp src/limits/limit_spot_bf.h
  src/limits/limit_spot_cl.cpp src/limits/limit_spot_cl.h)
