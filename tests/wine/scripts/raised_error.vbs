' An error the script raises keeps its number, source and description in the report.
WScript.Echo "raising"
  Err.Raise 513, "fixture", "the fixture's own failure"
