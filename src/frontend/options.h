#ifndef ZENDROVA_FRONTEND_OPTIONS_H
#define ZENDROVA_FRONTEND_OPTIONS_H

// The option scanner shared by both modes; its state is process-wide.
extern int Options_index;
extern const char *Options_position;
extern int Options_letter;
extern const char *Options_argument;
extern int Options_reportErrors;
extern int Options_restart;
extern const char *Options_programName;

// Puts every state variable back to its initial value, as a fresh process
// has it. The modes never call it (each process scans one vector once);
// it is for code that scans many vectors in one process.
void Options_reset();

// Returns the next option letter, '?' (or ':' when optstring begins with
// ':') after an error, and -1 when the scan is over.
int Options_scan(int argc, char **argv, const char *optstring);

// The value rule: an option's value is its text less the first character
// ("" when the text is empty or NULL).
const char *Options_value(const char *text);

// The pivot tolerance of both modes from its -f number: its absolute value,
// at most 1.0. A value that is not finite stays so, for the option checks
// to refuse.
double Options_pivotTolerance(double value);

#endif
