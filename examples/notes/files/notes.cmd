@echo off
rem Ramparton Notes: shows a note file (the file association passes it as %1).
if "%~1"=="" (echo Ramparton Notes 2.0 - give a .rpnote file) else (type "%~1")
