#!/usr/bin/env python3
"""Writes the thermistor reference tables resources/reftable/{low,middle,high}.txt.

The sensor is an NTC thermistor of 10 kOhm at 25 degC with B = 3950 K. The middle table is the
nominal curve; the low and high tables bound the tolerance band of the part, about +-3 %: 2.5 % at
25 degC, widening by 0.03 % per degree away from it, as a B-value tolerance does.

Each table has 1001 rows from -30.0 to +70.0 degC in steps of 0.1 degC, one row per line as
"%.1f    %.3f" (temperature, resistance in kOhm), the resistance falling from row to row.
"""
import math
import os
import sys

R25_KOHM = 10.0
B_KELVIN = 3950.0
T25_KELVIN = 298.15


def nominal(celsius):
    return R25_KOHM * math.exp(B_KELVIN * (1.0 / (celsius + 273.15) - 1.0 / T25_KELVIN))


def tolerance(celsius):
    return 0.025 + 0.0003 * abs(celsius - 25.0)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "reftable")
    os.makedirs(out_dir, exist_ok=True)
    tables = {"low": -1.0, "middle": 0.0, "high": 1.0}
    for name, sign in tables.items():
        lines = []
        previous = None
        for row in range(1001):
            celsius = -30.0 + 0.1 * row
            r = nominal(celsius) * (1.0 + sign * tolerance(celsius))
            text = "%.1f    %.3f" % (celsius, r)
            value = float(text.split()[1])
            if previous is not None and value >= previous:
                raise SystemExit("%s: resistance does not fall at row %d" % (name, row))
            previous = value
            lines.append(text)
        with open(os.path.join(out_dir, name + ".txt"), "w", newline="\n") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
