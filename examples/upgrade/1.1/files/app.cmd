@echo off
echo Ramparton Upgrade 1.1
