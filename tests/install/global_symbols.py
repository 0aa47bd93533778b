#!/usr/bin/env python3
"""global_symbols.py LIBRARY...: prints every symbol a library defines for others outside
namespace animora, and fails when there is one. The C++ runtime's own (std::, __gnu_cxx::, the
ABI's), which the compiler emits for the templates and types the library uses, are allowed, and so
is the type information of pointer, function and built-in types."""
import re
import subprocess
import sys

# What comes before an entity's own name in its mangled one: vtables, type information and its
# name, guard variables, thunks, and local statics (named after their function).
SPECIAL = re.compile(r'^_Z(?:TV|TI|TS|TT|TC|GV|GR|TH|TW|Thn?\d+_|Tvn?\d+_n?\d+_|Z)*')
OURS = '7animora'
RUNTIME = ('St', 'Sa', 'Sb', 'Ss', 'Si', 'So', 'Sd', '9__gnu_cxx', '10__cxxabiv1')


def outside(symbol):
    # The compiler's own references to the exception ABI, in an archive's objects.
    if symbol.startswith('DW.ref.'):
        return False
    if not symbol.startswith('_Z'):
        return True
    rest = SPECIAL.sub('', symbol)
    if rest != symbol[2:] and re.match(r'[PRFOKAMa-z]', rest):
        return False
    rest = re.sub(r'^N[rVKRO]*', '', rest)
    return not (rest.startswith(OURS) or rest.startswith(RUNTIME))


found = []
for library in sys.argv[1:]:
    listing = subprocess.run(['nm', '--defined-only', '-g', library], check=True, capture_output=True,
                             text=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and outside(fields[2]):
            found.append(fields[2])
if found:
    names = subprocess.run(['c++filt'], input='\n'.join(found), check=True, capture_output=True,
                           text=True).stdout
    print('defined outside namespace animora:')
    print(names)
    sys.exit(1)
