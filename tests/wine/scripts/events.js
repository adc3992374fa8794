// The same host for JScript (a .js file): arguments, events through an event prefix while
// Sleep runs the message loop, a run-time error with its place, and Quit's code.
var ticks = 0, finished = false;
function es_Tick(n) {
  ticks++;
  WScript.Echo("tick", n);
}
function es_Done() {
  WScript.Echo("done");
  finished = true;
}
WScript.Echo("arguments", WScript.Arguments.Count(), WScript.Arguments(0));
var source = WScript.CreateObject("VelmoraTest.EventSource", "es_");
source.Fire(42);
source.Start(2, 10);
while (!finished) WScript.Sleep(20);
WScript.Echo("end", ticks);
if (WScript.Arguments(0) == "fail") undefinedFunction();
WScript.Quit(4);
