@echo off
rem rpnotes: the command-line tool that the installation puts on the PATH.
echo rpnotes 2.0
