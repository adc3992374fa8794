' The same text in each of the encodings a script file may have.
WScript.Echo "café", "straße"
