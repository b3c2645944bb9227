// A fuzz target for the option scanner under one mode's option string,
// chosen at build time by ZENDROVA_FUZZ_MODE (0 solver, 1 lanczos). The
// input is the argument vector after the mode word, its arguments
// separated by NUL bytes. Each argument lives in a heap block of its exact
// size and the vector ends in a null pointer, as a process's does, so that
// any read past an argument or past the vector is caught. The scanner's
// state is process-wide, so every input starts from the initial state.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "frontend/options.h"
#include "fuzz_input.h"

namespace {

// The option strings of the two modes and the program names they set.
const char *const optionStrings[2] = {"a:b:f:m:n:p:r:s:t:v:x:z:",
                                      "a:b:d:e:f:g:l:m:n:o:p:q:r:st:u:v:w:x:"};
const char *const modeWords[2] = {"solver", "lanczos"};
const char *const programNames[2] = {"solver", "arpack"};

const int maxArguments = 64;

volatile double sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_silenceStderr();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int mode = ZENDROVA_FUZZ_MODE;
  const char *const optstring = optionStrings[mode];

  std::vector<std::unique_ptr<char[]>> arguments;
  auto addArgument = [&](const char *text, size_t length) {
    arguments.emplace_back(new char[length + 1]);
    memcpy(arguments.back().get(), text, length);
    arguments.back()[length] = '\0';
  };
  addArgument(modeWords[mode], strlen(modeWords[mode]));
  const char *text = reinterpret_cast<const char *>(data);
  size_t start = 0;
  // k NUL bytes separate k + 1 arguments; an empty input gives none.
  for (size_t i = 0; size > 0 && i <= size && arguments.size() < maxArguments + 1u; ++i) {
    if (i == size || text[i] == '\0') {
      addArgument(text + start, i - start);
      start = i + 1;
    }
  }
  const int argc = static_cast<int>(arguments.size());
  std::unique_ptr<char *[]> argv(new char *[argc + 1]);
  for (int i = 0; i < argc; ++i) {
    argv[i] = arguments[i].get();
  }
  argv[argc] = nullptr;

  Options_reset();
  Options_programName = programNames[mode];
  // Every call takes at least one letter or ends the scan, so a scan
  // takes no more calls than there are characters and arguments.
  const size_t maxCalls = size + argc + 2;
  double values = 0.0;
  for (size_t calls = 0;; ++calls) {
    if (calls > maxCalls) {
      abort();  // the scan does not end
    }
    const int letter = Options_scan(argc, argv.get(), optstring);
    if (Options_index < 1 || Options_index > argc) {
      abort();
    }
    if (letter == -1) {
      break;
    }
    if (letter == '?') {
      continue;
    }
    const char *entry = letter == ':' ? nullptr : strchr(optstring, letter);
    if (entry == nullptr || letter == '\0') {
      abort();  // a result that is neither a letter of the string nor '?'
    }
    if (entry[1] == ':') {
      // The value rule, then the conversions the modes apply.
      const char *value = Options_value(Options_argument);
      values += static_cast<double>(strlen(value)) + atoi(value) + atof(value);
    } else if (Options_argument != nullptr) {
      abort();  // a letter without a value left one behind
    }
  }
  sink = values;
  return 0;
}
