#ifndef ZENDROVA_PLATFORM_NUMERIC_LIBRARIES_H
#define ZENDROVA_PLATFORM_NUMERIC_LIBRARIES_H

// The one place where the C and Fortran numerical libraries are declared:
// SPOOLES (sparse direct), LAPACK, and ARPACK's Fortran entry points.

extern "C" {
#include <spooles/SPOOLES.h>
#include <spooles/A2.h>
#include <spooles/ChvManager.h>
#include <spooles/DenseMtx.h>
#include <spooles/ETree.h>
#include <spooles/FrontMtx.h>
#include <spooles/Graph.h>
#include <spooles/IV.h>
#include <spooles/IVL.h>
#include <spooles/InpMtx.h>
#include <spooles/PatchAndGoInfo.h>
#include <spooles/Pencil.h>
#include <spooles/SubMtxManager.h>
#include <spooles/SymbFac.h>
#include <spooles/Utilities.h>
#include <spooles/misc.h>
}

// lapack.h carries its own extern "C" and the hidden string lengths.
#include <lapack.h>

#endif
