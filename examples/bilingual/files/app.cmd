@echo off
echo Ramparton Bilingual / Ramparton Zweisprachig
