#!/usr/bin/env python3
"""Writes the small hand-made seed corpora of the fuzz targets into corpus/.
The seeds are committed; run this again only to change them."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def ints(*values):
    return struct.pack('<%di' % len(values), *values)


def doubles(*values):
    return struct.pack('<%dd' % len(values), *values)


def put(target, name, data):
    folder = os.path.join(here, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data.encode() if isinstance(data, str) else data)


smb_real = ints(1, 3) + ints(1, 1) + doubles(4.0) + ints(1, 2) + doubles(-1.0) + ints(2, 2) + doubles(4.0)
smb_complex = ints(2, 1) + ints(1, 1) + doubles(1.5, -0.5)
smb_indices = ints(0, 2) + ints(1, 2) + ints(3, 1)
put('sparse_binary', 'real', smb_real)
put('sparse_binary', 'complex', smb_complex)
put('sparse_binary', 'indices', smb_indices)
put('sparse_binary', 'empty_matrix', ints(1, 0))
put('sparse_binary', 'short', ints(1, 2) + ints(1, 1) + doubles(2.0))

sma_real = '\n    1    2\n    1\n    1\n   4.0000e+00\n    1\n    2\n  -1.0000e+00'
put('sparse_text', 'real', sma_real)
put('sparse_text', 'complex', '2 1 1 1 1.5 -0.5')
put('sparse_text', 'indices', '0 2\n1 2\n3 1\n')
put('sparse_text', 'one_number', ' 7')
put('sparse_text', 'not_a_number', '1 1 1 x 2.0')

dmb_real = ints(1, 2, 3) + doubles(1.0, 2.0, 3.0, 4.0, 5.0, 6.0)
put('dense_binary', 'real', dmb_real)
put('dense_binary', 'complex', ints(2, 1, 2) + doubles(1.0, -1.0, 0.5, 0.25))
put('dense_binary', 'no_entries', ints(1, 0, 4))
put('dense_binary', 'short', ints(1, 2, 2) + doubles(1.0, 2.0))
# Inputs that found faults, kept so that every run replays them.
put('dense_binary', 'found_size_overflow', ints(1, 1263225675, 1263225675))
# An empty matrix whose header claims more columns than a reader numbers.
put('dense_binary', 'empty_too_wide', ints(1, 0, 536870000))

dma_real = '1 2 2\n  1.0000000E+000\n -2.5000000E-001\n  3.0000000E+002\n  4.0000000E-003\n'
put('dense_text', 'real', dma_real)
put('dense_text', 'complex', '2 1 1\n  1.0000000E+000  -1.0000000E+000\n')
put('dense_text', 'no_entries', '1 0 4')
put('dense_text', 'empty_too_tall', '2 536870000 0')
put('dense_text', 'short', '2 2 1 1.0 2.0')

lsb = ints(3, 7, -1, 42)
put('list_binary', 'three', lsb)
put('list_binary', 'non_positive', ints(0))
put('list_binary', 'short', ints(3, 1, 2))

put('file_names', 'sparse_binary', b'k.smb\n' + smb_real)
put('file_names', 'sparse_text', 'k.sma\n' + sma_real)
put('file_names', 'dense_binary', b'f.dmb\n' + dmb_real)
put('file_names', 'dense_text', 'x.dma\n' + dma_real)
put('file_names', 'list_binary', b'l.lsb\n' + lsb)
put('file_names', 'list_text', 'l.lsa\n3 1 2 3')
put('file_names', 'upper_case', b'K.SMB\n' + smb_real)
put('file_names', 'ending_only', b'.dmb\n' + dmb_real)

solver = ['-a=k.smb', '-b=f.dmb', '-x=x.dmb', '-n=100', '-m=0', '-f=0.5', '-p=1e-8',
          '-s=0', '-v=1', '-z=k.fmb']
put('options_solver', 'full', '\0'.join(solver))
put('options_solver', 'cluster', '-q=1\0-qn=5')
put('options_solver', 'next_argument', '-a\0-b=x\0-n')
put('options_solver', 'ends', '--\0-n=5\0-\0word')
lanczos = ['-a=k.smb', '-b=m.smb', '-e=e.dmb', '-x=x.dmb', '-n=100', '-q=10', '-d=21', '-g=0',
           '-l=1e6', '-u=1e9', '-f=0', '-p=0', '-t=1', '-v=1', '-w=1e-6', '-o=2', '-m=1', '-r=2', '-s']
put('options_lanczos', 'full', '\0'.join(lanczos))
put('options_lanczos', 'flag_cluster', '-sn=5\0-ss')
put('options_lanczos', 'next_argument', '-l\0-1.5\0-q')
put('options_lanczos', 'ends', 'word\0-n=5\0--')


# Factorization files, written by the program itself: one of each kind the
# solver mode makes. Needs the zendrova binary:
#   python3 fuzz/make_seeds.py path/to/zendrova
# Most seeds are stored without the check at their end, so that the
# mutations reach the structural walk and the library's readers; one keeps it.
def smb(n, entries, complex_values=False):
    """entries: (row, col, value) counted from 0; value complex when complex_values."""
    data = ints(2 if complex_values else 1, len(entries))
    for r, c, v in entries:
        data += ints(r + 1, c + 1)
        data += doubles(v.real, v.imag) if complex_values else doubles(v)
    return data


def grid(nx, ny, symmetric, complex_values=False, hermitian=False):
    n = nx * ny
    entries = []
    for i in range(n):
        entries.append((i, i, (4.5 + 0.1 * i) + (0j if hermitian or not complex_values else 0.2j)))
        east, north = (i % nx) + 1 < nx, i + nx < n
        off = [(i, i + 1, -1.0 + 0.4j) if east else None, (i, i + nx, -1.2 - 0.3j) if north else None]
        for e in off:
            if e is None:
                continue
            r, c, v = e
            entries.append((r, c, v if complex_values else v.real))
            if not symmetric:
                w = 0.6 * v
                entries.append((c, r, w if complex_values else w.real))
    if not complex_values:
        entries = [(r, c, v.real if isinstance(v, complex) else v) for r, c, v in entries]
    return n, entries


def factorization_seeds(zendrova):
    import subprocess
    import tempfile
    kinds = {
        # name: (n, entries, complex, -s, -f, keep the check)
        'real_symmetric': grid(3, 3, True) + (False, 0, 0.0, False),
        'real_symmetric_pivoting': (6, [(2 * p, 2 * p + 1, 1.0 + p) for p in range(3)] +
                                    [(1, 2, 0.1), (3, 4, 0.1)], False, 0, 0.5, False),
        'real_nonsymmetric': grid(3, 3, False) + (False, 2, 0.0, False),
        'real_nonsymmetric_pivoting': grid(3, 3, False) + (False, 2, 0.1, False),
        'complex_symmetric': grid(3, 2, True, True) + (True, 0, 0.0, False),
        'complex_hermitian': grid(3, 2, True, True, True) + (True, 1, 0.0, False),
        'complex_hermitian_pivoting': grid(3, 2, True, True, True) + (True, 1, 0.5, False),
        'complex_nonsymmetric_pivoting': grid(3, 2, False, True) + (True, 2, 0.1, False),
        'one_by_one': (1, [(0, 0, 4.0)], False, 0, 0.0, False),
        'diagonal': (3, [(i, i, 4.0 + i) for i in range(3)], False, 0, 0.0, False),
        'diagonal_nonsymmetric': (3, [(i, i, 4.0 + i) for i in range(3)], False, 2, 0.0, False),
        'full_nonsymmetric': (3, [(i, j, 6.0 + i if i == j else 1.0 + 0.5 * i - 0.25 * j)
                                  for i in range(3) for j in range(3)], False, 2, 0.0, False),
        'with_check': grid(3, 3, True) + (False, 0, 0.0, True),
    }
    with tempfile.TemporaryDirectory() as tmp:
        for name, (n, entries, cplx, s, f, keep) in kinds.items():
            with open(os.path.join(tmp, 'a.smb'), 'wb') as out:
                out.write(smb(n, entries, cplx))
            run = subprocess.run([zendrova, 'solver', '-a=a.smb', '-n=%d' % n, '-m=1', '-z=k.fmb',
                                  '-s=%d' % s, '-f=%g' % f], cwd=tmp, stdout=subprocess.DEVNULL)
            if run.returncode != 1:  # a finished solver run ends with status 1
                raise SystemExit('%s: zendrova ended with status %d' % (name, run.returncode))
            with open(os.path.join(tmp, 'k.fmb'), 'rb') as fmb:
                data = fmb.read()
            put('factorization', name, data if keep else data[:-16])


if __name__ == '__main__':
    import sys
    if len(sys.argv) > 1:
        factorization_seeds(os.path.abspath(sys.argv[1]))
