#!/usr/bin/env python3
"""The median every benchmark in this folder reports: the middle value of an
odd count, the mean of the two middle values of an even one.

  from median import median          in the benchmarks in Python (the folder
                                     is on their path: their own, or PYTHONPATH)
  python3 bench/median.py <FILE      prints the median of FILE's numbers, one
                                     a line, for the shell's benchmarks"""
import statistics
import sys


def median(values):
    return statistics.median(values)


if __name__ == "__main__":
    print(median([float(line) for line in sys.stdin if line.strip()]))
