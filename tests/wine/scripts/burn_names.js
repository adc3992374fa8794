// JScript through the control: the files given after the drive, with Joliet names, burnt to
// the drive named first. Exit code: 0 burnt, the Error event's number, or 100 when a file
// was refused (its reason printed).
var cd = WScript.CreateObject("Velmora.cVelmora", "cd_");
var finished = false, failure = 0;
function cd_Finished() { finished = true; }
function cd_Error(number, text) {
  WScript.Echo("error " + number + ": " + text);
  failure = number;
  finished = true;
}
if (cd.Init() != 0) WScript.Quit(100);
cd.Joliet = true;
cd.EjectAfterWrite = false;
for (var i = 1; i < WScript.Arguments.Count(); i++) {
  if (!cd.FileAdd(WScript.Arguments(i))) {
    WScript.Echo("cannot add " + WScript.Arguments(i) + ": " + cd.LastFileProblem());
    WScript.Quit(100);
  }
}
cd.Burn(WScript.Arguments(0), 65535);
while (!finished) WScript.Sleep(50);
WScript.Echo(failure == 0 ? "burnt" : "failed");
WScript.Quit(failure);
