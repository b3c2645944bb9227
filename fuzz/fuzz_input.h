#ifndef ZENDROVA_FUZZ_FUZZ_INPUT_H
#define ZENDROVA_FUZZ_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>

// Helpers shared by the fuzz targets.

// The readers report every refusal on standard error; at tens of thousands
// of inputs a second that output would swamp the log. Points the C stream
// stderr at /dev/null. libFuzzer keeps the stream it took at start-up, and
// the sanitizers write to file descriptor 2 directly, so their reports
// still show.
void Fuzz_silenceStderr();

struct Fuzz_streamCloser {
  void operator()(FILE *stream) const { fclose(stream); }
};
using FuzzStream = std::unique_ptr<FILE, Fuzz_streamCloser>;

// A read-only stream over the input bytes (an empty stream for no bytes).
FuzzStream Fuzz_openInput(const uint8_t *data, size_t size);

// Inputs a target skips, recognised from the header read the way the
// readers read it (binary: the leading int32 values; text: " %d"
// conversions), so that nothing else is skipped.
//
// The sparse library ends the process, with its own message and status -1,
// on a few headers that the readers hand it as read. Such a stop is the
// readers' documented behaviour, not a finding, and libFuzzer would count
// the exit as a crash.
// Sparse coordinate file: a negative entry count (InpMtx_init refuses it).
bool Fuzz_sparseHeaderSkipped(const uint8_t *data, size_t size, bool binary);
// Dense matrix file: a type other than 1 or 2, or a negative row or column
// count (DenseMtx_init refuses them).
bool Fuzz_denseHeaderSkipped(const uint8_t *data, size_t size, bool binary);

#endif
