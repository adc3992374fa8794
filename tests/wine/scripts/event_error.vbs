' An error inside an event sub ends the script as an error of its main part does.
Sub es_Tick(n)
  WScript.Echo "tick", n
  Err.Raise 1001, "handler", "failed in the event"
End Sub
Set source = WScript.CreateObject("VelmoraTest.EventSource", "es_")
source.Fire 7
WScript.Echo "after the event"
