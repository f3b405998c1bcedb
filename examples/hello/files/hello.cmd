@echo off
echo Hello from the example product.
