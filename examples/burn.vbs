' A host of the Velmora control in VBScript: lists the drives that write CD-R with their write
' speeds, puts the files given on the disc's file list and burns them onto the CD-R or CD-RW in
' a drive, printing the burn's events as they come.
'
'   Windows:       cscript //nologo burn.vbs [D:] FILE...
'   Linux (Wine):  scripts/wine-vbs.sh DISC examples/burn.vbs [D:] FILE...
'
' The first argument names the drive when it is a letter with a colon; without it the burn goes
' to the only drive that writes CD-R. The burn uses the drive's highest listed write speed.
' Exit code: 0 when the burn finished, the number of the control's Error event when the burn or
' a question before it failed, 100 when nothing was burnt because of the arguments or drives.
Option Explicit

Const kNothingBurnt = 100

Dim velmora, burning, finished, failure, lastError, lastPercent, quietSleeps

' Events of the control: WScript.CreateObject below connects them by the prefix "v_".
Sub v_StartBurning()
  WScript.Echo "event: StartBurning"
  quietSleeps = 0
End Sub

' Progress comes often: a line for each tenth of the way.
Sub v_BurnProgress(nPercent)
  quietSleeps = 0
  If lastPercent < 0 Or nPercent \ 10 > lastPercent \ 10 Then
    WScript.Echo "event: BurnProgress " & nPercent & "%"
    lastPercent = nPercent
  End If
End Sub

Sub v_ClosingSession()
  WScript.Echo "event: ClosingSession"
  quietSleeps = 0
End Sub

Sub v_Finished()
  WScript.Echo "event: Finished"
  finished = True
End Sub

' A question that fails raises Error inside the call and returns the failure's number, which
' lastError tells from an answer. During the burn, 18 says only that the drive kept its own
' write speed: the burn goes on.
Sub v_Error(ErrNum, ErrDescription)
  WScript.Echo "event: Error " & ErrNum & ": " & ErrDescription
  quietSleeps = 0
  lastError = ErrNum
  If burning And ErrNum <> 18 And failure = 0 Then failure = ErrNum
End Sub

Sub GiveUp(text, code)
  WScript.StdErr.WriteLine "burn.vbs: " & text
  WScript.Quit code
End Sub

Function IsDriveArgument(text)
  IsDriveArgument = (Len(text) = 2 And Mid(text, 2, 1) = ":" And UCase(Left(text, 1)) >= "A" And _
                     UCase(Left(text, 1)) <= "Z")
End Function

' The write speeds of a drive in kB/s: speedList the list as the drive gives it (empty when it
' cannot say), speedMax the highest (0 then).
Dim speedList, speedMax
Sub ReadSpeeds(letter)
  Dim count, j, speed
  speedList = ""
  speedMax = 0
  lastError = 0
  count = velmora.GetSpeedsX(letter)
  If lastError <> 0 Then Exit Sub
  For j = 1 To count
    speed = velmora.GetSpeedsXVal(j)
    speedList = Trim(speedList & " " & speed)
    If speed > speedMax Then speedMax = speed
  Next
End Sub

Dim drive, first, count, i, entry, speed, status

burning = False
Set velmora = WScript.CreateObject("Velmora.cVelmora", "v_")
status = velmora.Init()
If status <> 0 Then GiveUp "Init failed with " & status, status
' Joliet names: the files' names as they are (any language, up to 64 characters) for Windows
' and most readers, beside the primary ISO 9660 names.
velmora.Joliet = True

' The drives that write CD-R, each with its write speeds in kB/s.
lastError = 0
count = velmora.GetCdsX()
If lastError <> 0 Then GiveUp "the drives cannot be listed", lastError
WScript.Echo count & " drive(s) write CD-R"
For i = 1 To count
  entry = velmora.GetCdsXVal(i)
  ReadSpeeds Left(entry, 1)
  If speedList = "" Then
    WScript.Echo "  " & entry & "  write speeds: not known"
  Else
    WScript.Echo "  " & entry & "  write speeds (kB/s): " & speedList
  End If
Next

first = 0
If WScript.Arguments.Count > 0 Then
  If IsDriveArgument(WScript.Arguments(0)) Then
    drive = UCase(WScript.Arguments(0))
    first = 1
  End If
End If
If first = 0 Then
  If count <> 1 Then GiveUp "name the drive (D:) as the first argument: " & count & " drives write CD-R", kNothingBurnt
  drive = Left(velmora.GetCdsXVal(1), 1) & ":"
End If
If Not velmora.IsCDRWriter(drive) Then GiveUp "drive " & drive & " does not write CD-R", kNothingBurnt
If WScript.Arguments.Count <= first Then GiveUp "no files to burn", kNothingBurnt

For i = first To WScript.Arguments.Count - 1
  If Not velmora.FileAdd(WScript.Arguments(i)) Then
    GiveUp "cannot add " & WScript.Arguments(i) & ": " & velmora.LastFileProblem(), kNothingBurnt
  End If
Next

ReadSpeeds drive
speed = speedMax
If speed = 0 Then speed = 65535

WScript.Echo "burning " & velmora.FilesCount() & " file(s) to drive " & drive & " at " & speed & " kB/s"
finished = False
failure = 0
lastPercent = -1
quietSleeps = 0
burning = True
velmora.Burn drive, speed

' The burn runs on this thread's message loop, which WScript.Sleep lets run. A burn that
' fails ends with Error, after Finished when the disc was closed all the same.
Do Until finished Or failure <> 0
  WScript.Sleep 100
  quietSleeps = quietSleeps + 1
  If quietSleeps > 6000 Then GiveUp "no event from the control for ten minutes", kNothingBurnt
Loop

' Error 21: stopped before anything was written; 23: stopped, the session holds what was sent;
' 22: a file changed while it was burnt; 6: the disc is closed or holds a session a burn left
' open, which CloseSession closes. LastBurnProblem says what happened, naming drive or file.
If failure <> 0 Then
  WScript.Echo "the burn failed with error " & failure & ": " & velmora.LastBurnProblem()
  If failure = 6 And InStr(velmora.LastBurnProblem(), "did not finish") > 0 Then
    WScript.Echo "velmora.CloseSession """ & drive & """, False closes the session it left open; then burn again"
  End If
  WScript.Quit failure
End If
WScript.Echo "burnt " & velmora.FilesCount() & " file(s) to drive " & drive
WScript.Quit 0
