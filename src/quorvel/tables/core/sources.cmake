# The computing half of the table display: descriptions read from the label,
# value formatters, positions, and reading and formatting a page or a
# summary of a column.  No toolkit calls, so tests and the fuzz target use
# it without windows.  Included by the application and by the fuzz targets.
set(QUORVEL_TABLES_CORE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUORVEL_TABLES_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/table_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value_formatters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_descriptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/column_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bit_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/column_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/occurrences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_numbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/no_data_marks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/column_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_position.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flattening_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_flattening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flat_columns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_stamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/side_data.cpp)
