' A run-time error stops the script and is reported with its line and column.
WScript.Echo "before"
zero = 0
WScript.Echo 1 / zero
WScript.Echo "after"
