' A burn seen through without WScript.Sleep: the script polls Busy, whose calls let the
' control's timer and events run, the event subs inside them. Arguments: DRIVE FILE...;
' exit code 0 once Finished arrived, the Error event's number, 3 when it never did.
Dim velmora, i, polls, finished, failure
Set velmora = WScript.CreateObject("Velmora.cVelmora", "v_")
If velmora.Init() <> 0 Then WScript.Quit 100
velmora.EjectAfterWrite = False
For i = 1 To WScript.Arguments.Count - 1
  If Not velmora.FileAdd(WScript.Arguments(i)) Then WScript.Quit 100
Next
finished = False
failure = 0
velmora.Burn WScript.Arguments(0), 65535
polls = 0
Do While velmora.Busy()
  polls = polls + 1
Loop
If polls > 0 Then WScript.Echo "polled"
If Not finished And failure = 0 Then WScript.Quit 3
WScript.Quit failure

Sub v_Finished()
  WScript.Echo "finished"
  finished = True
End Sub

Sub v_Error(number, text)
  WScript.Echo "error " & number & ": " & text
  failure = number
End Sub
