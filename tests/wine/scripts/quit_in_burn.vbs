' WScript.Quit inside BurnProgress, in the middle of a burn: the host releases the control
' before it ends, so the burn stops as Cancel stops it and the session is closed with what
' was sent. Arguments: DRIVE FILE...; exit code 7 (the Quit's).
Dim velmora, i
Set velmora = WScript.CreateObject("Velmora.cVelmora", "v_")
If velmora.Init() <> 0 Then WScript.Quit 3
velmora.EjectAfterWrite = False
For i = 1 To WScript.Arguments.Count - 1
  If Not velmora.FileAdd(WScript.Arguments(i)) Then WScript.Quit 4
Next
velmora.Burn WScript.Arguments(0), 0
Do
  WScript.Sleep 20
Loop

Sub v_BurnProgress(percent)
  If percent >= 20 Then
    WScript.Echo "quitting at " & percent & "%"
    WScript.Quit 7
  End If
End Sub

Sub v_Finished()
  WScript.Echo "finished before the Quit"
  WScript.Quit 5
End Sub

Sub v_Error(number, text)
  WScript.Echo "error " & number & ": " & text
  WScript.Quit 6
End Sub
