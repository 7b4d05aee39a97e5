// logs2xlsx: stored datalogs (one packed Log message each) into one workbook (the program's main is
// in logs2xlsx_main.cpp; the datalog fuzz target drives the same workbook).
#pragma once

// Writes /media/data/logs/logs.xlsx from the named datalogs of /media/data/logs (under a temporary
// name, renamed into place): 0 when it was written whole, -1 otherwise. The workbook there is kept
// unless the new one holds at least one datalog and is complete. The caller has the data partition
// mounted read-write.
int make_workbook(int count, const char* const* names);
