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
