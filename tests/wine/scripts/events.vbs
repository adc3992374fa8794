' Events of an object made with an event prefix: one fired inside a call arrives at once, the
' timer's arrive only while Sleep lets the message loop run, in order; Other has no sub here
' and is dropped.
Dim ticks, finished
Sub es_Tick(n)
  ticks = ticks + 1
  WScript.Echo "tick", n
End Sub
Sub es_Done()
  WScript.Echo "done"
  finished = True
End Sub
ticks = 0
finished = False
Set source = WScript.CreateObject("VelmoraTest.EventSource", "es_")
source.Fire 42
source.Start 3, 10
started = Timer
Do While Timer - started < 0.3 And Timer >= started
Loop
WScript.Echo "ticks without Sleep", ticks - 1
Do Until finished
  WScript.Sleep 20
Loop
WScript.Echo "end"
