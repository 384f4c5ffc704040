#!/usr/bin/env python3
"""Writes the link order: the functions each run of the instrumented program entered, in the
order of the runs given (launch first), each run's new ones in the released program's present
address order. Only names that the released program defines as functions are kept (the
instrumented build also emits the inline functions that the released one folds in). The
compiler's copies of a function (".constprop.0", ".isra.0", ".part.0") differ between the two
builds, so a name stands for all the released copies of its function; the cold parts
(".cold") stay with the other cold parts."""
import glob
import subprocess
import sys


def functions(executable):
    by_address, address_of = {}, {}
    listing = subprocess.run(['nm', '--defined-only', executable], capture_output=True, text=True,
                             check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in 'tTwW':
            address = int(fields[0], 16)
            by_address.setdefault(address, []).append(fields[2])
            address_of.setdefault(fields[2], address)
    return by_address, address_of


def main():
    instrumented, released, output, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    entered, _ = functions(instrumented)
    _, released_address = functions(released)
    copies = {}
    for name in released_address:
        if '.cold' not in name:
            copies.setdefault(name.split('.')[0], []).append(name)
    placed, lines = set(), []
    for run in runs:
        new = set()
        for dump in glob.glob(run + '/*'):
            with open(dump) as addresses:
                for line in addresses:
                    for name in entered.get(int(line, 16), []):
                        new.update(copy for copy in copies.get(name.split('.')[0], [])
                                   if copy not in placed)
        if not new:
            sys.exit(f'order.py: no function of the released program entered in {run}')
        lines += sorted(new, key=lambda name: (released_address[name], name))
        placed |= new
        print(f'{run}: {len(new)} functions', file=sys.stderr)
    with open(output, 'w') as out:
        out.write('\n'.join(lines) + '\n')


main()
