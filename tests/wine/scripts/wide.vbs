' Beyond the ANSI code page: only UTF-8 and UTF-16 files hold this.
WScript.Echo "日本語", "Ελληνικά"
