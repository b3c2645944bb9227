#!/usr/bin/python3
"""The SciPy side of bench_compare, run in the folder of one problem.

    compare_scipy.py NEQ SHIFT MODES REPEATS

Reads k.smb (stiffness), m.smb (consistent mass) and f.dmb (load), each
symmetric matrix stored as one triangle, and
  - solves K x = f with scipy.sparse.linalg.spsolve, writing x to xs.dmb;
  - finds the MODES eigenvalues of K v = lambda M v just above SHIFT with
    scipy.sparse.linalg.eigsh in shift-invert mode, writing them to es.dmb
    and their vectors to vs.dmb.
Each job is timed from reading the files to writing the results, best of
REPEATS, and printed as "solve SECONDS" and "eigen SECONDS".
"""
import sys
import time

import numpy as np
import scipy
import scipy.sparse as sp
import scipy.sparse.linalg as sla


def read_sparse(path, n):
    """A real .smb file as a full CSC matrix: the stored triangle mirrored."""
    with open(path, 'rb') as f:
        mode, count = np.fromfile(f, dtype='<i4', count=2)
        if mode != 1:
            raise ValueError('%s: input mode %d, expected 1 (real)' % (path, mode))
        records = np.fromfile(f, dtype=[('row', '<i4'), ('col', '<i4'), ('value', '<f8')],
                              count=count)
    rows = records['row'] - 1
    cols = records['col'] - 1
    values = records['value']
    off = rows != cols
    full_rows = np.concatenate([rows, cols[off]])
    full_cols = np.concatenate([cols, rows[off]])
    full_values = np.concatenate([values, values[off]])
    return sp.csc_matrix((full_values, (full_rows, full_cols)), shape=(n, n))


def read_dense(path):
    """A real .dmb file as an array of nrow x ncol (column by column)."""
    with open(path, 'rb') as f:
        kind, nrow, ncol = np.fromfile(f, dtype='<i4', count=3)
        if kind != 1:
            raise ValueError('%s: type %d, expected 1 (real)' % (path, kind))
        values = np.fromfile(f, dtype='<f8', count=nrow * ncol)
    return values.reshape((nrow, ncol), order='F')


def write_dense(path, array):
    array = np.asarray(array, dtype='<f8')
    if array.ndim == 1:
        array = array.reshape((-1, 1))
    with open(path, 'wb') as f:
        np.array([1, array.shape[0], array.shape[1]], dtype='<i4').tofile(f)
        array.ravel(order='F').tofile(f)


def solve(n):
    k = read_sparse('k.smb', n)
    f = read_dense('f.dmb')
    x = sla.spsolve(k, f[:, 0])
    write_dense('xs.dmb', x)


def eigen(n, shift, modes):
    k = read_sparse('k.smb', n)
    m = read_sparse('m.smb', n)
    # 'LA' of the shift-inverted operator: the eigenvalues just above the shift.
    values, vectors = sla.eigsh(k, k=modes, M=m, sigma=shift, which='LA', tol=1e-6)
    order = np.argsort(values)
    write_dense('es.dmb', values[order])
    write_dense('vs.dmb', vectors[:, order])


def best_of(repeats, job):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        job()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None or elapsed < best else best
    return best


def main():
    n, shift, modes, repeats = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    print('scipy %s numpy %s' % (scipy.__version__, np.__version__))
    print('solve %.6f' % best_of(repeats, lambda: solve(n)))
    print('eigen %.6f' % best_of(repeats, lambda: eigen(n, shift, modes)))


if __name__ == '__main__':
    main()
