// Labels of the two small products that the timed-show and shared-state
// tests open beside their images: a 3-band 40 x 40 image (MB.LBL over
// MB.IMG) and a 3-row ASCII table (A.LBL over A.TAB).
#pragma once

inline constexpr char kMultiBandLabel[] =
    "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 40\r\nFILE_RECORDS = 120\r\n"
    "^IMAGE = (\"MB.IMG\", 1)\r\nOBJECT = IMAGE\r\n LINES = 40\r\n LINE_SAMPLES = 40\r\n BANDS = 3\r\n"
    " BAND_STORAGE_TYPE = BAND_SEQUENTIAL\r\n SAMPLE_TYPE = UNSIGNED_INTEGER\r\n SAMPLE_BITS = 8\r\n"
    "END_OBJECT = IMAGE\r\nEND\r\n";

inline constexpr char kTableLabel[] =
    "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 12\r\nFILE_RECORDS = 3\r\n"
    "^TABLE = \"A.TAB\"\r\nOBJECT = TABLE\r\n INTERCHANGE_FORMAT = ASCII\r\n ROWS = 3\r\n COLUMNS = 2\r\n"
    " ROW_BYTES = 12\r\n OBJECT = COLUMN\r\n  NAME = ID\r\n  DATA_TYPE = INTEGER\r\n  START_BYTE = 1\r\n"
    "  BYTES = 4\r\n END_OBJECT = COLUMN\r\n OBJECT = COLUMN\r\n  NAME = TEMP\r\n  DATA_TYPE = REAL\r\n"
    "  START_BYTE = 6\r\n  BYTES = 5\r\n END_OBJECT = COLUMN\r\nEND_OBJECT = TABLE\r\nEND\r\n";
